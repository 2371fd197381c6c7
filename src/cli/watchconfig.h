#pragma once

#include "cli/cliargs.h"
#include "judge/sitejudge.h"
#include "line/endpoint.h"
#include "line/portname.h"
#include "master/busscheduler.h"
#include "monitor/mqttsettings.h"
#include "monitor/webhooktarget.h"
#include "record/daylight.h"
#include "server/busserver.h"

#include <QUrl>
#include <optional>
#include <variant>

// The watch's CSV log, as asked.
struct LogSettings {
    QString file;   // --csv: a file, or "-" for standard output
    QString folder; // --csv-dir: a file a day
    int keepDays = 0;
    bool force = false;
    // The readings go elsewhere too (a broker, the HTTP listener): a log that fails later
    // must not stop them.
    bool carriesOn = false;

    bool isOn() const { return !file.isEmpty() || !folder.isEmpty(); }
    bool operator==(const LogSettings&) const = default;
};

// The site's light record, as asked: where it is kept, how long its minutes, and how its
// light is counted.
struct HistorySettings {
    QString path;
    int keepDays = 0;
    LightSettings light;

    bool operator==(const HistorySettings&) const = default;
};

// Everything a watch is asked to do, made in one place from the options of the command
// line and the configuration file, which the option table has already checked. A
// reload is the comparison of the running one with the one the file now gives.
struct WatchConfig {
    PortName port; // with the DTU's registration of --dtu-id
    int baud = 9600;
    BusSettings bus;
    LogSettings log;
    std::optional<MqttSettings> mqtt;
    std::optional<Endpoint> http;
    std::optional<Endpoint> serve;
    ServeSettings served;
    std::optional<HistorySettings> history;
    SiteJudge::Settings judge;
    QList<WebhookTarget> webhooks;
    bool json = false;

    bool operator==(const WatchConfig&) const = default;
};

// The configuration the options give; what is wrong with them otherwise, with the exit
// code to end with.
struct WatchConfigError {
    int exitCode = ExitUsage;
    QString why;
};
std::variant<WatchConfig, WatchConfigError> watchConfig(const CliArgs& args);

// How the options judge the stations (the table has checked each value).
SiteJudge::Settings judgeSettingsOf(const CliArgs& args);

// How the options count the site's light (the table has checked each value).
LightSettings lightSettingsOf(const CliArgs& args);
