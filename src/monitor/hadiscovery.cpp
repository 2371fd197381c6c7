#include "monitor/hadiscovery.h"

#include "monitor/mqtttopics.h"
#include "version/version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QList<DiscoveryMessage> discoveryMessages(const MqttSettings& s, const QList<int>& stations)
{
    if (!s.discoveryPrefix)
        return {};
    const MqttTopics topics(s);
    const QString node = topics.node();
    const QJsonObject device{{"identifiers", QJsonArray{node}},
                             {"name", QStringLiteral("QH74T20 bus %1").arg(s.id)},
                             {"model", QStringLiteral("QH74T20")},
                             {"sw_version", QStringLiteral(QH74T20_VERSION)}};
    const QString busStatus = QString::fromUtf8(topics.busStatus());
    QList<DiscoveryMessage> messages;
    for (int station : stations) {
        const QJsonObject config{
            {"name", QStringLiteral("Station %1 illuminance").arg(station)},
            {"unique_id", QStringLiteral("%1_station_%2_illuminance").arg(node).arg(station)},
            {"device_class", "illuminance"},
            {"state_class", "measurement"},
            {"unit_of_measurement", "lx"},
            {"state_topic", QString::fromUtf8(topics.stationState(station))},
            {"value_template", "{{ value_json.illuminance }}"},
            {"availability",
             QJsonArray{QJsonObject{{"topic", busStatus}},
                        QJsonObject{{"topic", QString::fromUtf8(topics.stationStatus(station))}}}},
            {"availability_mode", "all"},
            {"device", device}};
        messages << DiscoveryMessage{discoveryTopic(s, station),
                                     QJsonDocument(config).toJson(QJsonDocument::Compact)};
    }
    return messages;
}

QByteArray discoveryTopic(const MqttSettings& s, int station)
{
    return MqttTopics(s).discoveryConfig("sensor", QStringLiteral("station_%1").arg(station));
}
