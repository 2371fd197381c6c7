#pragma once

#include "control/zonesettings.h"
#include "judge/sitejudge.h"
#include "line/endpoint.h"
#include "monitor/mqttsettings.h"
#include "monitor/webhooktarget.h"
#include "record/daylight.h"
#include "sensor/serialbus.h"
#include "server/busserver.h"
#include "service/exitcode.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// The commands; each is named once, in the command table (options.h).
enum class Command {
    Ports,
    Scan,
    Read,
    Watch,
    Identify,
    Set,
    Address,
    Backup,
    Restore,
    Commission,
    History,
    Control,
    Lamps,
};
using Commands = QList<Command>;

// What scan alone takes.
struct ScanArgs {
    QList<int> bauds = SensorBauds;
    int from = 0;
    int to = 0;
};

// What read alone takes, as texts the window's rules judge.
struct ReadArgs {
    QString start;
    QString count;
};

// How watch and identify go round their bus.
struct BusArgs {
    int intervalMs = 0; // watch
    int gapMs = 0;      // silence after each reply
    qint64 rounds = 0;  // watch: readings of each station; 0, until interrupted
};

// set NAME VALUE.
struct SetArgs {
    QString name;
    QString value;
    bool broadcast = false; // to station 0, every sensor
};

// What restore and commission write from.
struct PlanArgs {
    QString file;        // restore: the backup; commission: the plan
    bool dryRun = false; // restore
    QString report;      // commission: the file, or standard output
    QString resume;      // commission: the report of a run cut short
    bool keepGoing = false;
    bool pause = false;
};

// The watch's outputs to the site and how it judges its stations.
struct WatchArgs {
    QString csv;         // "-": standard output
    QString csvDir;      // a file a day in this folder
    int csvKeepDays = 0; // day files kept; 0: all

    std::optional<BrokerAddress> mqtt; // the broker, parsed by its row
    QString mqttCaFile;
    QString mqttPrefix;
    QString mqttId; // empty: the port's device name
    int mqttQos = 0;
    std::optional<QString> haDiscovery; // Home Assistant's discovery prefix
    int mqttQueue = 0;
    QString mqttUser; // from a configuration file or the environment, never the command line
    QString mqttPassword;
    QString mqttPasswordFile;
    std::optional<Endpoint> http;  // where to serve /metrics, /healthz, /api/stations and /
    std::optional<Endpoint> serve; // where to serve Modbus TCP
    ServedWrites serveWrites = ServedWrites::None;
    int serveCacheMs = 0;
    int serveClients = 0;

    qint64 frozenAfterS = 0;              // a raw illuminance unchanged this long is frozen
    std::optional<double> frozenAboveLux; // ... while it stands above this
    QList<SiteJudge::Alarm> alarms;       // --alarm [LIST:]high=...,low=..., each parsed
    QList<WebhookTarget> alarmWebhooks;   // where to POST each event, each parsed
    QList<ZoneSettings> zones;            // the file's [zone NAME] sections, checked whole
    QString apiToken; // the HTTP API's bearer token for holds; from the file alone
};

// The light record, as watch writes it and history reads it.
struct RecordArgs {
    QString path;     // the SQLite file
    int keepDays = 0; // days of minutes kept
    // --light-source [LIST:]SOURCE, --dli-target [LIST:]MOL and --day-start HH:MM,
    // each parsed by its row.
    LightSettings light;
};

// What history alone takes.
struct HistoryArgs {
    QString every;    // minute, hour or day
    QString fromDate; // YYYY-MM-DD, checked
    QString toDate;
    QString importFolder; // the daily CSV logs to fill the record from
    bool csvOut = false;  // CSV rows instead of a table
    bool events = false;  // the stations' events instead of their light
    bool zones = false;   // the zones' outputs by grow day instead
};

// What control alone takes.
struct ControlArgs {
    bool replay = false; // each zone's controller over the record
    QString zone;        // the zone, or all
};

// What lamps measure takes.
struct LampsArgs {
    qint64 warmUpS = 5 * 60; // an HPS lamp's few minutes to its full light
    qint64 sampleS = 10;
    int repeats = 3;
    bool yes = false; // no question asked
};

// The command line as parsed: what most commands take, and a part for what only some
// do. Texts the window would read from its boxes stay texts, so that the window's
// numeric rules judge them. What an option is when it is not given is the option
// table's to say (options.h), and lands here before the options.
struct CliArgs {
    Command command = Command::Read;

    QString port;
    QString dtuId;        // listen://: the registration a DTU's connection begins with
    QString dtuHeartbeat; // listen://: the DTU's heartbeat, taken out between frames
    int baud = 0;
    QString station;
    QList<int> stations;          // watch, identify: the station list
    std::optional<int> timeoutMs; // unset: the command's own default
    int retries = 0;
    bool verbose = false;
    bool json = false;
    bool force = false; // watch: replace a file that is not our log; address: take a used address
    QString config;     // the configuration file its options came from
    // The options given, on the command line or in the configuration file, by name.
    QSet<QString> given;

    QString newAddress; // address
    int forSeconds = 0; // identify
    QString out;        // backup: the file, or standard output

    ScanArgs scan;
    ReadArgs read;
    BusArgs bus;
    SetArgs set;
    PlanArgs plan;
    WatchArgs watch;
    RecordArgs record; // watch, history
    HistoryArgs history;
    ControlArgs control;
    LampsArgs lamps;
};

// What parsing came to: arguments to run, or text to print and a code to exit with
// (help, version, or a usage error on standard error).
struct ParsedArgs {
    std::optional<CliArgs> args;
    QString text;
    bool toStderr = false;
    int exitCode = ExitOk;
    QString why; // a usage error's own words, without the text around them
};

ParsedArgs parseArgs(const QStringList& arguments);
