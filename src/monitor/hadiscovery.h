#pragma once

#include "monitor/mqttsettings.h"

#include <QByteArray>
#include <QList>

// One retained message of Home Assistant's MQTT discovery.
struct DiscoveryMessage {
    QByteArray topic;
    QByteArray payload;
};

// The bus's node id in Home Assistant's discovery topics, which take only
// [a-zA-Z0-9_-]: "qh74t20_" and the bus's id, every other character made '_'.
QString discoveryNode(const QString& id);

// Each station announced to Home Assistant as an illuminance sensor in lx: at
// PREFIX/sensor/NODE/station_N/config, its state from the reading's JSON, available
// while both the bus and the station are online, one device for the bus.
QList<DiscoveryMessage> discoveryMessages(const MqttSettings& settings, const QList<int>& stations);
// Where a station's announcement is; an empty retained message there takes it back.
QByteArray discoveryTopic(const MqttSettings& settings, int station);

// The topic Home Assistant says "online" on when it starts (its birth message), after
// which the announcements are wanted again.
QByteArray discoveryStatusTopic(const MqttSettings& settings);
