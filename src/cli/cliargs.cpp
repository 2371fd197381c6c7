#include "cli/cliargs.h"

#include "cli/config.h"

#include "sensor/registers.h"
#include "sensor/stationlist.h"
#include "version/version.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// "a, b or c", or with "and".
QString listed(const QStringList& items, const QString& last = QStringLiteral("or"))
{
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + u' ' + last + u' ' +
           items.last();
}

QString baudsListed(const QString& last = QStringLiteral("or"))
{
    QStringList rates;
    for (int baud : SensorBauds)
        rates << QString::number(baud);
    return listed(rates, last);
}

// "1 argument", "2 arguments".
QString counted(qint64 n, const QString& thing)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(thing, n == 1 ? QString() : QStringLiteral("s"));
}

struct Command {
    QString name;
    QString arguments; // as the usage line shows them
    QString summary;
    QStringList options;
    int positionals = 0;
};

const QStringList LineOptions = {"port",    "baud",    "station", "timeout",
                                 "retries", "verbose", "json"};

QList<Command> commands()
{
    return {
        {"ports", "", "the serial ports and the COMn entry each stands for", {"json"}, 0},
        {"scan",
         "",
         "find the sensors on the line",
         {"port", "timeout", "retries", "verbose", "json", "bauds", "from", "to"},
         0},
        {"read", "", "read registers (all ten by default)",
         LineOptions + QStringList{"start", "count"}, 0},
        {"watch", "",
         "read the stations of --station LIST again and again, into a CSV log and the site's "
         "monitoring if asked (--csv, --csv-dir, --mqtt, --ha-discovery, --prometheus, "
         "--config); Ctrl-C ends it",
         LineOptions + QStringList{"interval", "gap", "count", "csv", "csv-dir", "force", "config", "mqtt",
                                   "mqtt-cafile", "mqtt-prefix", "mqtt-id", "mqtt-qos",
                                   "mqtt-queue", "mqtt-password-file", "ha-discovery",
                                   "prometheus"},
         0},
        {"identify", "", "watch the stations of --station LIST until a hand covers one of them",
         LineOptions + QStringList{"gap", "for"}, 0},
        {"set", "NAME VALUE",
         "write a parameter and read it back: " + listed(writableRegisterNames()),
         LineOptions + QStringList{"broadcast"}, 2},
        {"address", "NEW", "give the sensor at --station the address NEW, then check",
         LineOptions + QStringList{"force"}, 1},
        {"backup", "", "the station's ten registers by name, as one JSON document",
         LineOptions + QStringList{"out"}, 0},
        {"restore", "FILE", "write the parameters of a backup that differ, each read back",
         LineOptions + QStringList{"dry-run"}, 1},
        {"commission", "PLAN.csv",
         "give each sensor of a plan its parameters and its new address, row by row",
         LineOptions + QStringList{"report", "keep-going", "pause"}, 1},
    };
}

std::optional<Command> commandNamed(const QString& name)
{
    for (const Command& c : commands())
        if (c.name == name)
            return c;
    return std::nullopt;
}

// Each option, described for the command it serves.
QCommandLineOption option(const QString& name, const QString& command)
{
    const bool watch = command == "watch";
    if (name == "port")
        return {name, "Device path, or COMn as the window maps it (default COM1).", "port"};
    if (name == "baud")
        return {name,
                baudsListed() +
                    (command == "restore" ? " (default: the backup's)." : " (default 9600)."),
                "baud"};
    if (name == "station") {
        if (command == "watch" || command == "identify")
            return {name, "The stations: addresses and ranges, such as 1-10,17,42 (default 1).",
                    "list"};
        if (command == "restore")
            return {name, "The sensor's address (default: the backup's).", "address"};
        return {name,
                command == "set" ? "The sensor's address (default 1); 0 with --broadcast: every "
                                   "sensor."
                                 : "The sensor's address (default 1).",
                "address"};
    }
    const bool bus = command == "watch" || command == "identify";
    if (name == "timeout")
        return {name,
                command == "scan" || bus
                    ? "Response timeout in ms (default: the line time plus a margin)."
                    : "Response timeout in ms (default 1000).",
                "ms"};
    if (name == "retries")
        return {name,
                command == "scan" ? "Times an address that answered garbled is asked again, at "
                                    "twice the timeout (default 1)."
                : bus ? "Requests sent again after a timeout (default 0: a station that does not "
                        "answer costs one timeout, and is asked less often)."
                      : "Requests sent again after a timeout (default 1).",
                "n"};
    if (name == "verbose")
        return {name, "Every frame sent and every block received on standard error, as hex "
                      "text; rejected bytes are marked."};
    if (name == "json")
        return {name, "One JSON object per result line."};
    if (name == "bauds")
        return {name, "The baud rates to try (default all of them).", "list"};
    if (name == "from")
        return {name, QStringLiteral("The first address (default %1).").arg(FirstStation),
                "address"};
    if (name == "to")
        return {name, QStringLiteral("The last address (default %1).").arg(LastStation), "address"};
    if (name == "start")
        return {name, "The first register (default 0).", "register"};
    if (name == "count")
        return {name,
                watch ? "Rounds over the stations to make (at least 1; without it, until Ctrl-C)."
                      : "Registers to read (default 10).",
                "n"};
    if (name == "interval")
        return {name,
                "ms from the start of one round over the stations to the next; 0 as fast as the "
                "line allows (default 1000).",
                "ms"};
    if (name == "gap")
        return {name,
                "ms of silence after each reply beyond the line's 3.5 characters, for a slow "
                "sensor or converter (default 0).",
                "ms"};
    if (name == "for")
        return {name, "Give up after so many seconds (default 60).", "s"};
    if (name == "out")
        return {name, "Write the backup to FILE instead of standard output.", "file"};
    if (name == "dry-run")
        return {name, "Print what differs, write nothing."};
    if (name == "report")
        return {name, "Write the report to FILE instead of standard output.", "file"};
    if (name == "keep-going")
        return {name, "Go on with the next row after a row fails."};
    if (name == "pause")
        return {name, "Wait for Enter before each row, so that sensors can be connected one at "
                      "a time."};
    if (name == "csv")
        return {name,
                "Log to FILE as CSV, or to standard output with -. A file that holds a "
                "log of ours is added to.",
                "file"};
    if (name == "csv-dir")
        return {name, "Log as CSV into DIR, a file a day (qh74t20-YYYYMMDD.csv).", "dir"};
    if (name == "config")
        return {name,
                "Take the options from FILE, one key per long option (port = "
                "/dev/ttyUSB0); options given here win. Only FILE may hold "
                "mqtt-user and mqtt-password.",
                "file"};
    if (name == "mqtt")
        return {name,
                "Publish each reading to the MQTT broker at mqtt://HOST[:PORT], or "
                "mqtts://HOST[:PORT] over TLS.",
                "url"};
    if (name == "mqtt-cafile")
        return {name, "The CA that signed the broker's certificate (default: the system's).",
                "file"};
    if (name == "mqtt-prefix")
        return {name, "The first level of the topics (default qh74t20).", "prefix"};
    if (name == "mqtt-id")
        return {name, "The bus's level of the topics (default: the port's device name).", "id"};
    if (name == "mqtt-qos")
        return {name, "The QoS of the readings: 0, 1 or 2 (default 1).", "qos"};
    if (name == "mqtt-queue")
        return {name,
                "Readings kept while the broker is away, the oldest dropped past it "
                "(default 10000).",
                "n"};
    if (name == "mqtt-password-file")
        return {name,
                "Take the MQTT password from FILE, which only its owner may read (else "
                "from QH74T20_MQTT_PASSWORD; the user from QH74T20_MQTT_USER).",
                "file"};
    if (name == "ha-discovery")
        return {name,
                "Announce each station to Home Assistant under PREFIX (default "
                "homeassistant).",
                "prefix"};
    if (name == "prometheus")
        return {name,
                "Serve Prometheus metrics at http://[ADDR:]PORT/metrics (loopback unless "
                "ADDR is given).",
                "[addr:]port"};
    if (name == "force")
        return {name, watch ? "Replace a CSV file that is not a log of ours."
                            : "Move the sensor even when NEW already answers."};
    if (name == "broadcast")
        return {name, "With --station 0: write to every sensor on the line at once; sensors do "
                      "not answer a broadcast, so nothing is read back."};
    Q_UNREACHABLE();
}

QString generalSummary()
{
    QString text = QStringLiteral("Sets up and reads QH74T20 illuminance sensors over Modbus RTU.\n"
                                  "\nCommands:\n");
    constexpr int Indent = 30;
    constexpr int Width = 80;
    for (const Command& c : commands()) {
        // The summary wrapped beside the command, word by word.
        QString line =
            QStringLiteral("  %1").arg((c.name + u' ' + c.arguments).trimmed(), -(Indent - 2));
        for (const QString& word : c.summary.split(u' ')) {
            if (line.size() + word.size() + 1 > Width && line.trimmed().size() > 0 &&
                line.size() > Indent) {
                text += line + u'\n';
                line = QString(Indent, u' ');
            }
            line += (line.size() > Indent ? QStringLiteral(" ") : QString()) + word;
        }
        text += line + u'\n';
    }
    text += QStringLiteral(
        "\n\"qh74t20-cli help COMMAND\" or \"qh74t20-cli COMMAND --help\" shows a command's own "
        "options.\n\n"
        "Exit codes: 0 done, 1 the sensor refused or a file cannot be written, 2 usage,\n"
        "3 no reply (identify: no sensor covered), 4 verification failed or the new address\n"
        "is taken, 5 port error, 130 cut short by Ctrl-C.");
    return text;
}

// Qt's help text with the program named as the user calls it, not by the path it was
// started from, and without the positional argument the parser was given for parsing.
QString helpText(QCommandLineParser& p, const QString& usage)
{
    QStringList lines = p.helpText().split(u'\n');
    lines[0] = QStringLiteral("Usage: qh74t20-cli ") + usage + u'\n';
    const qsizetype arguments = lines.indexOf(QStringLiteral("Arguments:"));
    if (arguments > 0)
        lines = lines.mid(0, arguments);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines.join(u'\n');
}

QString commandHelp(const Command& c)
{
    QCommandLineParser p;
    p.setApplicationDescription(c.summary);
    p.addHelpOption();
    for (const QString& name : c.options)
        p.addOption(option(name, c.name));
    return helpText(p, (c.name + QStringLiteral(" [options] ") + c.arguments).trimmed());
}

ParsedArgs usage(const QString& message)
{
    return {std::nullopt, QStringLiteral("qh74t20-cli: %1 (see qh74t20-cli --help)").arg(message),
            true, ExitUsage};
}

// Qt's parser says "Unknown option 'x'."; said here as the command line's own messages are.
QString ownStyle(QString message)
{
    if (!message.isEmpty())
        message[0] = message[0].toLower();
    if (message.endsWith(u'.'))
        message.chop(1);
    return message;
}

std::optional<int> wholeNumber(const QString& text, int low, int high)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// A negative number is a value, not an option: "set decimal_point -1" as "set decimal_point -- -1".
QStringList negativesAsValues(const QStringList& arguments)
{
    static const QRegularExpression negative(QStringLiteral("^-[0-9.]"));
    QStringList options;
    QStringList values;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--")
            return arguments;
        const bool isValue =
            i > 0 && negative.match(arguments[i]).hasMatch() && !arguments[i - 1].startsWith(u'-');
        (isValue ? values : options) << arguments[i];
    }
    return values.isEmpty() ? options : options + QStringList{"--"} + values;
}

QStringList allOptions()
{
    QStringList names;
    for (const Command& c : commands())
        for (const QString& name : c.options)
            if (!names.contains(name))
                names << name;
    return names;
}

} // namespace

namespace {

// "--ha-discovery" takes its prefix when one follows, else Home Assistant's own.
QStringList withDiscoveryPrefix(QStringList arguments)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--ha-discovery")
            continue;
        if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-'))
            arguments[i] += u'=' + arguments.takeAt(i + 1);
        else
            arguments[i] += QStringLiteral("=homeassistant");
    }
    return arguments;
}

// The watch's valued options and flags, as a configuration file may give them.
void watchOptions(QStringList* valued, QStringList* flags)
{
    const Command watch = *commandNamed("watch");
    for (const QString& name : watch.options) {
        const QCommandLineOption o = option(name, "watch");
        if (name == "config")
            continue;
        (o.valueName().isEmpty() ? flags : valued)->append(name);
    }
}

} // namespace

ParsedArgs parseArgs(const QStringList& given)
{
    QStringList arguments = withDiscoveryPrefix(given);
    // A configuration file's options come first, so that the command line's win.
    WatchConfig config;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString path;
        if (arguments[i].startsWith("--config="))
            path = arguments[i].sliced(9);
        else if (arguments[i] == "--config" && i + 1 < arguments.size())
            path = arguments[i + 1];
        else
            continue;
        QStringList valued, flags;
        watchOptions(&valued, &flags);
        auto read = readWatchConfig(path, valued, flags);
        if (const QString* why = std::get_if<QString>(&read))
            return usage(*why);
        config = std::get<WatchConfig>(read);
        const qsizetype command = arguments.indexOf("watch");
        for (const QString& a : withDiscoveryPrefix(config.arguments))
            arguments.insert(command < 0 ? 1 : command + 1, a);
        break;
    }

    QCommandLineParser p;
    p.setApplicationDescription(generalSummary());
    p.addPositionalArgument("command", "ports, scan, read, watch, set or address");
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    for (const QString& name : allOptions())
        p.addOption(option(name, QString()));
    if (!p.parse(negativesAsValues(arguments)))
        return usage(ownStyle(p.errorText()));
    if (p.isSet(version))
        return {std::nullopt, QStringLiteral("qh74t20-cli " QH74T20_VERSION), false, ExitOk};

    QStringList positional = p.positionalArguments();
    // "help COMMAND" is "COMMAND --help".
    const bool helpAsked = p.isSet(help) || positional.value(0) == "help";
    if (positional.value(0) == "help")
        positional.removeFirst();
    if (helpAsked) {
        if (positional.isEmpty()) {
            QCommandLineParser general;
            general.setApplicationDescription(generalSummary());
            general.addHelpOption();
            general.addVersionOption();
            for (const QString& name : LineOptions)
                general.addOption(option(name, QString()));
            return {std::nullopt, helpText(general, "COMMAND [options] [ARGS]"), false, ExitOk};
        }
        if (const auto c = commandNamed(positional.first()))
            return {std::nullopt, commandHelp(*c), false, ExitOk};
        return usage(QStringLiteral("unknown command %1").arg(positional.first()));
    }
    if (positional.isEmpty())
        return usage("no command given");
    const auto command = commandNamed(positional.first());
    if (!command)
        return usage(QStringLiteral("unknown command %1").arg(positional.first()));
    CliArgs a;
    a.command = command->name;
    if (positional.size() - 1 != command->positionals)
        return usage(QStringLiteral("%1 takes %2")
                         .arg(a.command, counted(command->positionals, "argument")));
    for (const QString& name : p.optionNames())
        if (!command->options.contains(name))
            return usage(QStringLiteral("--%1 is not an option of %2").arg(name, a.command));

    a.verbose = p.isSet("verbose");
    a.json = p.isSet("json");
    a.force = p.isSet("force");
    a.broadcast = p.isSet("broadcast");
    if (p.isSet("port"))
        a.port = p.value("port");
    if (p.isSet("baud")) {
        const auto baud = wholeNumber(p.value("baud"), 1, 1'000'000);
        if (!baud || !SensorBauds.contains(*baud))
            return usage("--baud must be " + baudsListed());
        a.baud = *baud;
        a.baudGiven = true;
    }
    if (p.isSet("station")) {
        a.station = p.value("station");
        a.stationGiven = true;
    }
    if (a.command == "watch" || a.command == "identify") {
        const auto stations = parseStationList(a.station);
        if (const auto* error = std::get_if<StationListError>(&stations))
            return usage(englishText(*error));
        a.stations = std::get<QList<int>>(stations);
        a.retries = 0;
    }
    // A whole number within bounds, into field when it is given; what is wrong otherwise.
    auto bounded = [&p](const char* name, int low, int high, const char* unit,
                        auto& field) -> std::optional<ParsedArgs> {
        if (!p.isSet(name))
            return std::nullopt;
        const auto n = wholeNumber(p.value(name), low, high);
        if (!n)
            return usage(
                QStringLiteral("--%1 must be %2 to %3%4").arg(name).arg(low).arg(high).arg(unit));
        field = *n;
        return std::nullopt;
    };
    if (auto wrong = bounded("timeout", 10, 60'000, " ms", a.timeoutMs))
        return *wrong;
    if (auto wrong = bounded("retries", 0, 10, "", a.retries))
        return *wrong;
    if (p.isSet("bauds")) {
        a.bauds.clear();
        for (const QString& item : p.value("bauds").split(u',')) {
            const auto baud = wholeNumber(item.trimmed(), 1, 1'000'000);
            if (!baud || !SensorBauds.contains(*baud) || a.bauds.contains(*baud))
                return usage("--bauds takes " + baudsListed("and") + ", each once");
            a.bauds << *baud;
        }
    }
    for (auto [name, field] : {std::pair{"from", &a.from}, std::pair{"to", &a.to}}) {
        if (!p.isSet(name))
            continue;
        const auto address = wholeNumber(p.value(name), FirstStation, LastStation);
        if (!address)
            return usage(QStringLiteral("--%1 must be an address from %2 to %3")
                             .arg(name)
                             .arg(FirstStation)
                             .arg(LastStation));
        *field = *address;
    }
    if (a.from > a.to)
        return usage("--from must not be above --to");
    if (p.isSet("start"))
        a.start = p.value("start");
    if (p.isSet("count")) {
        if (a.command == "watch") {
            const auto readings = wholeNumber(p.value("count"), 1, 1'000'000'000);
            if (!readings)
                return usage("--count must be 1 or more readings; leave it out to watch until "
                             "Ctrl-C");
            a.readings = *readings;
        } else {
            a.count = p.value("count");
        }
    }
    if (auto wrong = bounded("interval", 0, 3'600'000, " ms", a.intervalMs))
        return *wrong;
    if (auto wrong = bounded("gap", 0, 10'000, " ms", a.gapMs))
        return *wrong;
    a.csv = p.value("csv");
    a.csvDir = p.value("csv-dir");
    if (!a.csv.isEmpty() && !a.csvDir.isEmpty())
        return usage("--csv and --csv-dir are one or the other");
    if (auto wrong = bounded("mqtt-qos", 0, 2, "", a.mqttQos))
        return *wrong;
    if (auto wrong = bounded("mqtt-queue", 1, 10'000'000, " readings", a.mqttQueue))
        return *wrong;
    a.mqtt = p.value("mqtt");
    a.mqttCaFile = p.value("mqtt-cafile");
    if (p.isSet("mqtt-prefix"))
        a.mqttPrefix = p.value("mqtt-prefix");
    a.mqttId = p.value("mqtt-id");
    if (p.isSet("ha-discovery"))
        a.haDiscovery = p.value("ha-discovery");
    for (const char* name : {"mqtt-cafile", "mqtt-prefix", "mqtt-id", "mqtt-qos", "mqtt-queue",
                             "mqtt-password-file", "ha-discovery"})
        if (p.isSet(name) && a.mqtt.isEmpty())
            return usage(QStringLiteral("--%1 goes with --mqtt").arg(name));
    static const QRegularExpression level(QStringLiteral("^[^/+#]+$"));
    for (const QString& part : {a.mqttPrefix, a.mqttId, a.haDiscovery.value_or("x")})
        if (p.isSet("mqtt") && !part.isEmpty() && !level.match(part).hasMatch())
            return usage(QStringLiteral("\"%1\" cannot be a level of an MQTT topic").arg(part));
    // Credentials: a password file, else the configuration file, else the environment.
    a.mqttUser =
        config.mqttUser.isEmpty() ? qEnvironmentVariable("QH74T20_MQTT_USER") : config.mqttUser;
    a.mqttPassword = config.mqttPassword.isEmpty() ? qEnvironmentVariable("QH74T20_MQTT_PASSWORD")
                                                   : config.mqttPassword;
    if (p.isSet("mqtt-password-file")) {
        QString error;
        if (!readPasswordFile(p.value("mqtt-password-file"), &a.mqttPassword, &error))
            return usage(error);
    }
    a.prometheus = p.value("prometheus");
    if (a.command == "set") {
        a.name = positional[1];
        a.value = positional[2];
        if (!writableRegisterNames().contains(a.name))
            return usage(QStringLiteral("%1 is not a parameter; set takes %2")
                             .arg(a.name, listed(writableRegisterNames())));
    }
    if (a.command == "address")
        a.newAddress = positional[1];
    if (auto wrong = bounded("for", 1, 86'400, " seconds", a.forSeconds))
        return *wrong;
    a.out = p.value("out");
    a.dryRun = p.isSet("dry-run");
    a.report = p.value("report");
    a.keepGoing = p.isSet("keep-going");
    a.pause = p.isSet("pause");
    if (a.command == "restore" || a.command == "commission")
        a.file = positional[1];
    return {a, QString(), false, ExitOk};
}
