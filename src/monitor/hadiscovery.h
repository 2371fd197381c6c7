#pragma once

#include "monitor/mqttsettings.h"

#include <QByteArray>
#include <QList>

// One retained message of Home Assistant's MQTT discovery.
struct DiscoveryMessage {
    QByteArray topic;
    QByteArray payload;
};

// Each station announced to Home Assistant as an illuminance sensor in lx: its state
// from the reading's JSON, available while both the bus and the station are online, one
// device for the bus; the topics are MqttTopics'.
QList<DiscoveryMessage> discoveryMessages(const MqttSettings& settings, const QList<int>& stations);
// Where a station's announcement is; an empty retained message there takes it back.
QByteArray discoveryTopic(const MqttSettings& settings, int station);
