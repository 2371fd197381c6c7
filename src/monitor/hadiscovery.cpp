/*
 * Builds the configuration messages from which Home Assistant creates its entities for stations
 * and zones. Each function derives topics from the settings through MqttTopics; the two builders
 * pair a configuration topic with a compact JSON payload that says where the state is and how to
 * read it. Nothing is sent or kept here: the result depends on the arguments alone, so the same
 * settings give the same identifiers. Those identifiers are a contract with Home Assistant, and
 * the station ones are spelled again where their topics are listed for withdrawal.
 */
#include "monitor/hadiscovery.h"

#include "monitor/mqtttopics.h"
#include "version/version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The bus as Home Assistant's one device of every entity it announces.
QJsonObject deviceOf(const MqttSettings& s, const QString& node)
{
    // Home Assistant joins entities whose device identifiers match. Stations and zones both pass
    // the same node, so they appear under one device; a different identifier would make a second
    // one.
    return {{"identifiers", QJsonArray{node}},
            {"name", QStringLiteral("QH74T20 bus %1").arg(s.id)},
            {"model", QStringLiteral("QH74T20")},
            {"sw_version", QStringLiteral(QH74T20_VERSION)}};
}

} // namespace

QList<DiscoveryMessage> discoveryMessages(const MqttSettings& s, const QList<int>& stations,
                                          bool light)
{
    // Without a discovery prefix there is nowhere to announce, and the list is empty. A caller
    // can't tell this from an empty station list by the result alone.
    if (!s.discoveryPrefix)
        return {};
    const MqttTopics topics(s);
    const QString node = topics.node();
    const QJsonObject device = deviceOf(s, node);
    const QString busStatus = QString::fromUtf8(topics.busStatus());
    QList<DiscoveryMessage> messages;
    // Each station adds two messages, or four with light: stations 3 and 7 give four without a
    // light record and eight with one.
    for (int station : stations) {
        // Home Assistant recognises an entity by its unique_id, so changing this pattern makes new
        // entities beside the old ones. The mode "all" matters because there are two availability
        // topics: under the default, "latest", whichever spoke last would decide, and a station
        // could look available while the bus is offline.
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
        // The object id, "station_3" for station 3, has to stay equal to the one in
        // discoveryTopics, or withdrawing the station would miss this message.
        messages << DiscoveryMessage{
            topics.discoveryConfig("sensor", QStringLiteral("station_%1").arg(station)),
            QJsonDocument(config).toJson(QJsonDocument::Compact)};
        // One topic serves twice: the template picks the problem field as the state, and the whole
        // JSON object becomes the attributes. The station's own status is left out of the
        // availability, since otherwise the entity would turn unavailable when the station goes
        // offline, hiding the problem it is there to show.
        const QString problemTopic = QString::fromUtf8(topics.stationProblem(station));
        const QJsonObject problem{
            {"name", QStringLiteral("Station %1 problem").arg(station)},
            {"unique_id", QStringLiteral("%1_station_%2_problem").arg(node).arg(station)},
            {"device_class", "problem"},
            {"state_topic", problemTopic},
            {"value_template", "{{ value_json.problem }}"},
            {"payload_on", "ON"},
            {"payload_off", "OFF"},
            {"json_attributes_topic", problemTopic},
            {"availability_topic", busStatus},
            {"device", device}};
        messages << DiscoveryMessage{
            topics.discoveryConfig("binary_sensor",
                                   QStringLiteral("station_%1_problem").arg(station)),
            QJsonDocument(problem).toJson(QJsonDocument::Compact)};
        if (!light)
            continue;
        const QString lightTopic = QString::fromUtf8(topics.stationLight(station));
        // The word goes into the name, the unique_id, the object id and the JSON key alike:
        // "today" reads value_json.dli_today. Renaming it here therefore also changes which field
        // of the light payload is read.
        for (const char* day : {"today", "yesterday"}) {
            const bool today = qstrcmp(day, "today") == 0;
            QJsonObject dli{
                {"name", QStringLiteral("Station %1 DLI %2").arg(station).arg(QLatin1String(day))},
                {"unique_id", QStringLiteral("%1_station_%2_dli_%3")
                                  .arg(node)
                                  .arg(station)
                                  .arg(QLatin1String(day))},
                {"unit_of_measurement", "mol/m²/d"},
                {"icon", "mdi:sprout"},
                {"suggested_display_precision", 2},
                {"state_topic", lightTopic},
                {"value_template",
                 QStringLiteral("{{ value_json.dli_%1 }}").arg(QLatin1String(day))},
                {"availability_topic", busStatus},
                {"device", device}};
            // Today's sum grows through the day and starts again when the next one does.
            if (today) {
                // With "total", a changed reset time starts a new cycle. When 21.4 is followed by
                // 0.3 and a new day_start, the statistics count 0.3 of fresh growth, not a fall of
                // 21.1.
                dli["state_class"] = "total";
                dli["last_reset_value_template"] = "{{ value_json.day_start }}";
            } else {
                // Yesterday's sum is a finished figure and not a running counter, so it takes no
                // reset time.
                dli["state_class"] = "measurement";
            }
            messages << DiscoveryMessage{
                topics.discoveryConfig(
                    "sensor",
                    QStringLiteral("station_%1_dli_%2").arg(station).arg(QLatin1String(day))),
                QJsonDocument(dli).toJson(QJsonDocument::Compact)};
        }
    }
    return messages;
}

QList<DiscoveryMessage> zoneDiscoveryMessages(const MqttSettings& s,
                                              const QList<ZoneAnnouncement>& zones)
{
    if (!s.discoveryPrefix)
        return {};
    const MqttTopics topics(s);
    const QString node = topics.node();
    const QJsonObject device = deviceOf(s, node);
    const QString busStatus = QString::fromUtf8(topics.busStatus());
    QList<DiscoveryMessage> messages;
    // Fills in the fields that zone entities share. The object id serves both the topic and the
    // unique_id, so the two can't drift apart: with node "n", "zone_east_lamps" gives
    // "n_zone_east_lamps". The configuration is taken by value because it is completed here.
    const auto add = [&](const char* component, const QString& object, QJsonObject config) {
        config["unique_id"] = node + u'_' + object;
        config["availability_topic"] = busStatus;
        config["device"] = device;
        messages << DiscoveryMessage{topics.discoveryConfig(component, object),
                                     QJsonDocument(config).toJson(QJsonDocument::Compact)};
    };
    for (const ZoneAnnouncement& z : zones) {
        const QString state = QString::fromUtf8(topics.zoneState(z.name));
        // The zone's name is part of the id, so a renamed zone is announced as new entities.
        const QString id = QStringLiteral("zone_") + z.name;
        // Lamps bring three entities: the read-back, the hold's select and the hours. The select
        // has no command template, so the chosen word itself is what arrives at the command topic.
        // Its state template must yield one of the listed options, hence both use HoldWords: no
        // hold gives entry 0, a hold to "on" entry 1, any other hold entry 2.
        if (z.lamps) {
            add("binary_sensor", id + QStringLiteral("_lamps"),
                {{"name", QStringLiteral("Zone %1 lamps").arg(z.name)},
                 {"device_class", "light"},
                 {"state_topic", state},
                 {"value_template", "{{ value_json.lamps.read_back }}"},
                 {"payload_on", "on"},
                 {"payload_off", "off"}});
            // The hold's state as the zone says it, never as asked: optimistic is false.
            add("select", id + QStringLiteral("_lamps_hold"),
                {{"name", QStringLiteral("Zone %1 lamps hold").arg(z.name)},
                 {"options",
                  QJsonArray{QString::fromUtf8(HoldWords[0]), QString::fromUtf8(HoldWords[1]),
                             QString::fromUtf8(HoldWords[2])}},
                 {"command_topic", QString::fromUtf8(topics.zoneHoldCommand(z.name))},
                 {"state_topic", state},
                 {"value_template",
                  QStringLiteral("{% if value_json.lamps.held %}{{ '%1' if "
                                 "value_json.lamps.held.to == 'on' else '%2' }}"
                                 "{% else %}%3{% endif %}")
                      .arg(QString::fromUtf8(HoldWords[1]), QString::fromUtf8(HoldWords[2]),
                           QString::fromUtf8(HoldWords[0]))},
                 {"optimistic", false}});
            // "total_increasing" takes a drop as the start of a new cycle, so the daily return to
            // zero needs no reset time.
            add("sensor", id + QStringLiteral("_lamp_hours"),
                {{"name", QStringLiteral("Zone %1 lamp hours today").arg(z.name)},
                 {"unit_of_measurement", "h"},
                 {"state_class", "total_increasing"},
                 {"icon", "mdi:lightbulb-on"},
                 {"state_topic", state},
                 {"value_template", "{{ value_json.lamps.on_hours_today }}"}});
        }
        // The key is both the id's suffix and the payload's field, so it must match what the
        // zone's state publishes.
        if (z.lightSum) {
            for (const auto& [key, words] : {std::pair{"dli_sun", "DLI from the sun"},
                                             std::pair{"dli_lamps", "DLI from the lamps"}})
                add("sensor", id + u'_' + QLatin1String(key),
                    {{"name", QStringLiteral("Zone %1 %2").arg(z.name, QLatin1String(words))},
                     {"unit_of_measurement", "mol/m²/d"},
                     {"state_class", "measurement"},
                     {"state_topic", state},
                     {"value_template",
                      QStringLiteral("{{ value_json.%1 }}").arg(QLatin1String(key))}});
            // The energy class goes with a total state class, not "measurement"; together with kWh
            // it lets Home Assistant's energy statistics use the figure.
            add("sensor", id + QStringLiteral("_lamp_energy"),
                {{"name", QStringLiteral("Zone %1 lamp energy today").arg(z.name)},
                 {"unit_of_measurement", "kWh"},
                 {"device_class", "energy"},
                 {"state_class", "total_increasing"},
                 {"state_topic", state},
                 {"value_template", "{{ value_json.lamp_kwh_today }}"}});
        }
        // "On" means closed here, as the entity's name says; the payload words must equal the
        // read-back's text.
        if (z.shade)
            add("binary_sensor", id + QStringLiteral("_shade"),
                {{"name", QStringLiteral("Zone %1 shade closed").arg(z.name)},
                 {"state_topic", state},
                 {"value_template", "{{ value_json.shade.read_back }}"},
                 {"payload_on", "closed"},
                 {"payload_off", "open"}});
    }
    return messages;
}

QList<QByteArray> discoveryTopics(const MqttSettings& s, int station)
{
    // Lists all four topics whether or not light was announced, so a station can be withdrawn
    // without knowing how it was set up. A station entity added to discoveryMessages needs its
    // topic here too, or its retained message would outlive the station.
    const MqttTopics topics(s);
    return {
        topics.discoveryConfig("sensor", QStringLiteral("station_%1").arg(station)),
        topics.discoveryConfig("sensor", QStringLiteral("station_%1_dli_today").arg(station)),
        topics.discoveryConfig("sensor", QStringLiteral("station_%1_dli_yesterday").arg(station)),
        topics.discoveryConfig("binary_sensor", QStringLiteral("station_%1_problem").arg(station))};
}
