#pragma once

#include "control/zonelight.h"
#include "control/zonesettings.h"
#include "judge/sitejudge.h"
#include "line/endpoint.h"
#include "line/portname.h"
#include "master/busscheduler.h"
#include "monitor/mqttsettings.h"
#include "monitor/webhooktarget.h"
#include "record/daylight.h"
#include "server/busserver.h"

#include <QList>
#include <QString>
#include <optional>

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

// Everything a watch is asked to do, as one value: the command line makes it from its
// options and the configuration file. Start-up applies one to none, and a reload the one
// the file now gives to the running one.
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
    QList<ZoneSettings> zones;
    QMap<QString, LampsLight> lampsLights; // by zone, as measured
    QByteArray apiToken;                   // none: the HTTP API is read-only
    bool json = false;

    bool operator==(const WatchConfig&) const = default;
};
