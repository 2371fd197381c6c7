#include "cli/watchoptions.h"

#include "cli/session.h"
#include "sensor/perstation.h"

SiteJudge::Settings judgeSettingsOf(const CliArgs& a)
{
    SiteJudge::Settings judge;
    if (a.frozenAfterS > 0)
        judge.frozenAfterS = a.frozenAfterS;
    if (a.frozenAboveLux)
        judge.frozenAboveLux = *a.frozenAboveLux;
    judge.alarms = a.alarms;
    return judge;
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
    c.bus.periodMs = a.intervalMs;
    c.bus.timeoutMs = a.timeoutMs.value_or(0);
    c.bus.gapMs = a.gapMs;
    c.bus.retries = a.retries;
    c.bus.reopen = true;
    c.bus.turns = a.rounds;
    c.log = {a.csv, a.csvDir, a.csvKeepDays, a.force, a.mqtt || a.http};
    c.json = a.json;
    c.judge = judgeSettingsOf(a);
    c.webhooks = a.alarmWebhooks;
    c.http = a.http;
    c.serve = a.serve;
    c.served.writes = a.serveWrites;
    c.served.cacheMs = a.serveCacheMs;
    c.served.maxClients = a.serveClients;
    if (!a.history.isEmpty())
        c.history = HistorySettings{a.history, a.historyKeepDays, a.light};
    if (!a.mqtt)
        return c;
    MqttSettings m;
    m.broker = *a.mqtt;
    m.caFile = a.mqttCaFile;
    m.user = a.mqttUser;
    m.password = a.mqttPassword;
    m.prefix = a.mqttPrefix;
    // The bus's name in the topics: the device's, or the network address's, never a
    // DTU's registration.
    m.id = a.mqttId.isEmpty()
               ? topicName(c.port.isNetwork() ? c.port.endpoint.text() : c.port.device)
               : a.mqttId;
    m.qos = a.mqttQos;
    m.discoveryPrefix = a.haDiscovery;
    m.queueBound = a.mqttQueue;
    if (const auto why = checkTopicLevels(m))
        return WatchConfigError{ExitUsage, *why};
    c.mqtt = m;
    return c;
}
