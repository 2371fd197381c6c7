/*
 * Turns the parsed options into the one WatchConfig a watch runs on, at its start and again on a
 * reload. watchConfig() resolves the device first, then copies the options over, takes the judge's
 * settings from judgeSettingsOf() and, when there are zones, the lamps' measured light from
 * lampsLightsBeside(). The first thing found wrong ends it with an exit code and a reason, so the
 * caller gets a whole configuration or none.
 */
#include "cli/watchoptions.h"

#include "cli/session.h"
#include "sensor/perstation.h"

#include <QFile>

SiteJudge::Settings judgeSettingsOf(const CliArgs& a)
{
    SiteJudge::Settings judge;
    // A span of zero, like an absent lux level below, keeps the value SiteJudge::Settings starts
    // with.
    if (a.watch.frozenAfterS > 0)
        judge.frozenAfterS = a.watch.frozenAfterS;
    if (a.watch.frozenAboveLux)
        judge.frozenAboveLux = *a.watch.frozenAboveLux;
    judge.alarms = a.watch.alarms;
    return judge;
}

std::variant<QMap<QString, LampsLight>, QString> lampsLightsBeside(const QString& config)
{
    if (config.isEmpty())
        return QMap<QString, LampsLight>();
    QFile file(lampsLightPath(config));
    // A missing file counts as no measurements; one that is there but cannot be opened or parsed
    // is an error.
    if (!file.exists())
        return QMap<QString, LampsLight>();
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
    auto parsed = parseLampsLights(file.readAll());
    if (const QString* why = std::get_if<QString>(&parsed))
        return QStringLiteral("%1 %2").arg(file.fileName(), *why);
    return parsed;
}

std::variant<WatchConfig, WatchConfigError> watchConfig(const CliArgs& a)
{
    WatchConfig c;
    const Session::Device device = Session::deviceFor(a);
    if (device.exitCode != ExitOk)
        return WatchConfigError{device.exitCode, device.why};
    c.port = device.port;
    c.baud = a.baud;
    c.bus.stations = a.stations;
    c.bus.periodMs = a.bus.intervalMs;
    c.bus.timeoutMs = a.timeoutMs.value_or(0);
    c.bus.gapMs = a.bus.gapMs;
    c.bus.retries = a.retries;
    c.bus.reopen = true;
    c.bus.turns = a.bus.rounds;
    c.log = {a.watch.csv, a.watch.csvDir, a.watch.csvKeepDays, a.force,
             a.watch.mqtt || a.watch.http};
    c.json = a.json;
    c.judge = judgeSettingsOf(a);
    c.webhooks = a.watch.alarmWebhooks;
    c.zones = a.watch.zones;
    // Without zones the file is not looked at, so a broken one stops only a watch that has them.
    if (!c.zones.isEmpty()) {
        auto lamps = lampsLightsBeside(a.config);
        if (const QString* why = std::get_if<QString>(&lamps))
            return WatchConfigError{ExitUsage, *why};
        c.lampsLights = std::get<QMap<QString, LampsLight>>(std::move(lamps));
    }
    c.apiToken = a.watch.apiToken.toUtf8();
    // The stations a zone switches over the bus, each listed once: lamps and shade both on station
    // 5 add a single 5.
    for (const ZoneSettings& z : c.zones)
        for (const auto& output : {z.lamps, z.shade})
            if (output && output->onBus() && !c.served.ownedStations.contains(output->station))
                c.served.ownedStations << output->station;
    c.http = a.watch.http;
    c.serve = a.watch.serve;
    c.served.writes = a.watch.serveWrites;
    c.served.cacheMs = a.watch.serveCacheMs;
    c.served.maxClients = a.watch.serveClients;
    if (!a.record.path.isEmpty())
        c.history = HistorySettings{a.record.path, a.record.keepDays, a.record.light};
    // What does not concern the broker must be set above this return, or a watch without MQTT
    // would lose it.
    if (!a.watch.mqtt)
        return c;
    MqttSettings m;
    m.broker = *a.watch.mqtt;
    m.caFile = a.watch.mqttCaFile;
    m.user = a.watch.mqttUser;
    m.password = a.watch.mqttPassword;
    m.prefix = a.watch.mqttPrefix;
    // The bus's name in the topics: the device's, or the network address's, never a
    // DTU's registration.
    m.id = a.watch.mqttId.isEmpty()
               ? topicName(c.port.isNetwork() ? c.port.endpoint.text() : c.port.device)
               : a.watch.mqttId;
    m.qos = a.watch.mqttQos;
    m.discoveryPrefix = a.watch.haDiscovery;
    m.queueBound = a.watch.mqttQueue;
    if (const auto why = checkTopicLevels(m))
        return WatchConfigError{ExitUsage, *why};
    c.mqtt = m;
    return c;
}
