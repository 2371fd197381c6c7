#pragma once

#include "monitor/mqttsettings.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Every topic the watch publishes or listens to, named in one place:
//   PREFIX/ID/status              the bus: online, retained, offline as the last will
//   PREFIX/ID/STATION/state       each reading, as the JSON object --json prints
//   PREFIX/ID/STATION/status      the station: online while it answers
//   PREFIX/ID/STATION/light       its daily light integral today and yesterday, retained
//   PREFIX/ID/STATION/problem     ON while it is off-normal or in fault, and what, retained
//   PREFIX/ID/events              each station's and zone's events as they come, QoS 1
//   PREFIX/ID/zone/NAME/state     a zone as /api/zones has it, retained
//   PREFIX/ID/zone/NAME/hold/set  a hold of its lamps asked: 自动, 开 or 关
//   DISCOVERY/COMPONENT/NODE/OBJECT/config   Home Assistant's discovery
//   DISCOVERY/status              Home Assistant's birth message
class MqttTopics {
public:
    explicit MqttTopics(const MqttSettings& settings) : s_(settings) {}

    QByteArray busStatus() const { return s_.topic(QStringLiteral("status")); }
    QByteArray stationState(int station) const
    {
        return s_.topic(QStringLiteral("%1/state").arg(station));
    }
    QByteArray stationStatus(int station) const
    {
        return s_.topic(QStringLiteral("%1/status").arg(station));
    }
    QByteArray stationLight(int station) const
    {
        return s_.topic(QStringLiteral("%1/light").arg(station));
    }
    QByteArray stationProblem(int station) const
    {
        return s_.topic(QStringLiteral("%1/problem").arg(station));
    }
    QByteArray events() const { return s_.topic(QStringLiteral("events")); }
    QByteArray zoneState(const QString& zone) const
    {
        return s_.topic(QStringLiteral("zone/%1/state").arg(zone));
    }
    QByteArray zoneHoldCommand(const QString& zone) const
    {
        return s_.topic(QStringLiteral("zone/%1/hold/set").arg(zone));
    }
    // The zone a hold command's topic names; nothing for another topic.
    std::optional<QString> zoneOfHoldCommand(const QByteArray& topic) const;

    // The bus's node id in Home Assistant's discovery topics, which take only
    // [a-zA-Z0-9_-]: "qh74t20_" and the bus's id, every other character made '_'.
    QString node() const;
    // Where an entity of the bus (its "sensor" or "binary_sensor" COMPONENT, its OBJECT
    // id) is announced; an empty retained message there takes it back.
    QByteArray discoveryConfig(const char* component, const QString& object) const;
    // Where Home Assistant says "online" when it starts, after which the announcements
    // are wanted again.
    QByteArray homeAssistantStatus() const;

private:
    QString discoveryPrefix() const;

    MqttSettings s_;
};
