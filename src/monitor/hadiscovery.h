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
// device for the bus; the topics are MqttTopics'. With a light record (light), a "DLI
// today" sensor that starts again at the grow day's start and a "DLI yesterday" sensor,
// from the station's light topic, available with the bus. And each station's problem,
// a binary sensor of class problem: on while it is off-normal or in fault, its
// attributes saying what, available with the bus.
QList<DiscoveryMessage> discoveryMessages(const MqttSettings& settings, const QList<int>& stations,
                                          bool light = false);
// A zone as Home Assistant is told of it: a binary sensor for each output as read back
// (on: the lamps lit, the shade closed), the lamps' hold as a select (自动, 开, 关), and
// the lamps' hours on today; from the zone's state topic, available with the bus.
struct ZoneAnnouncement {
    QString name;
    bool lamps = false;
    bool shade = false;
    bool lightSum = false; // its day's light from the sun and the lamps apart, and kWh
    bool operator==(const ZoneAnnouncement&) const = default;
};
QList<DiscoveryMessage> zoneDiscoveryMessages(const MqttSettings& settings,
                                              const QList<ZoneAnnouncement>& zones);
// The three words of the hold's select: automatic, on, off.
inline const char* const HoldWords[] = {"自动", "开", "关"};

// Where each of a station's announcements is; an empty retained message there takes it
// back.
QList<QByteArray> discoveryTopics(const MqttSettings& settings, int station);
