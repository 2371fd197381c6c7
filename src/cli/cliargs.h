#pragma once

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
};
using Commands = QList<Command>;

// The command line as parsed. Texts the window would read from its boxes stay
// texts, so that the window's numeric rules judge them. What an option is when it is
// not given is the option table's to say (options.h), and lands here before the options.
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
    // The options given, on the command line or in the configuration file, by name.
    QSet<QString> given;

    QList<int> bauds = SensorBauds; // scan
    int from = 0;
    int to = 0;
    QString start; // read
    QString count;
    int intervalMs = 0;  // watch
    int gapMs = 0;       // watch, identify: silence after each reply
    qint64 rounds = 0;   // watch: readings of each station; 0, until interrupted
    QString csv;         // "-": standard output
    QString csvDir;      // watch: a file a day in this folder
    int csvKeepDays = 0; // watch: day files kept; 0: all
    bool force = false;  // watch: replace a file that is not our log; address: take a used address
    QString name;        // set
    QString value;
    bool broadcast = false; // set: to station 0, every sensor
    QString newAddress;     // address
    int forSeconds = 0;     // identify
    QString out;            // backup: the file, or standard output
    QString file;           // restore: the backup; commission: the plan
    bool dryRun = false;    // restore
    QString report;         // commission: the file, or standard output
    QString resume;         // commission: the report of a run cut short
    bool keepGoing = false;
    bool pause = false;

    // watch: the site's monitoring
    QString config;                    // the configuration file its options came from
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

    // watch, history: the light record
    QString history;         // the SQLite file
    int historyKeepDays = 0; // days of minutes kept
    // --light-source [LIST:]SOURCE, --dli-target [LIST:]MOL and --day-start HH:MM,
    // each parsed by its row.
    LightSettings light;
    QString every;    // history: minute, hour or day
    QString fromDate; // history: YYYY-MM-DD, checked
    QString toDate;
    QString importFolder; // history: the daily CSV logs to fill the record from
    bool csvOut = false;  // history: CSV rows instead of a table
    bool events = false;  // history: the stations' events instead of their light

    // watch: each station judged
    qint64 frozenAfterS = 0;              // a raw illuminance unchanged this long is frozen
    std::optional<double> frozenAboveLux; // ... while it stands above this
    QList<SiteJudge::Alarm> alarms;       // --alarm [LIST:]high=...,low=..., each parsed
    QList<WebhookTarget> alarmWebhooks;   // where to POST each event, each parsed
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
