#include "cli/cliargs.h"

#include "sensor/registers.h"
#include "version/version.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSet>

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

QString summary()
{
    return QStringLiteral(
               "Sets up and reads QH74T20 illuminance sensors over Modbus RTU.\n"
               "\n"
               "Commands:\n"
               "  ports                       the serial ports and the COMn entry each stands "
               "for\n"
               "  scan [--bauds B,..] [--from N] [--to N]\n"
               "                              find the sensors on the line\n"
               "  read [--start S] [--count N]\n"
               "                              read registers (all ten by default)\n"
               "  watch [--interval MS] [--count N] [--csv FILE|-]\n"
               "                              read the sensor again and again; Ctrl-C ends it\n"
               "  set NAME VALUE              write a parameter and read it back: %1\n"
               "  address NEW                 give the sensor at --station the address NEW, then "
               "check\n"
               "\n"
               "Exit codes: 0 done, 1 the sensor refused or the log cannot be written, 2 usage,\n"
               "3 no reply, 4 verification failed, 5 port error.")
        .arg(listed(writableRegisterNames()));
}

// Which options each command takes beyond the common ones.
const QHash<QString, QStringList> CommandOptions = {
    {"ports", {}},
    {"scan", {"bauds", "from", "to"}},
    {"read", {"start", "count"}},
    {"watch", {"interval", "count", "csv"}},
    {"set", {}},
    {"address", {}},
};
const QStringList LineOptions = {"port", "baud", "station", "timeout", "retries", "verbose"};
const QHash<QString, int> Positionals = {{"ports", 0}, {"scan", 0}, {"read", 0},
                                         {"watch", 0}, {"set", 2},  {"address", 1}};

ParsedArgs usage(const QString& message)
{
    return {std::nullopt, QStringLiteral("qh74t20-cli: %1 (see qh74t20-cli --help)").arg(message),
            true, ExitUsage};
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

} // namespace

ParsedArgs parseArgs(const QStringList& arguments)
{
    QCommandLineParser p;
    p.setApplicationDescription(summary());
    p.addPositionalArgument("command", "ports, scan, read, watch, set or address");
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    p.addOptions({
        {"port", "Device path, or COMn as the window maps it (default COM1).", "port"},
        {"baud", baudsListed() + " (default 9600).", "baud"},
        {"station", "The sensor's address (default 1).", "address"},
        {"timeout", "Response timeout in ms (default 1000; scan: the line time plus a margin).",
         "ms"},
        {"retries",
         "Requests sent again after a timeout (default 1; scan: for a garbled "
         "answer, at twice the timeout).",
         "n"},
        {"verbose", "Every frame as hex text on standard error."},
        {"json", "One JSON object per result line."},
        {"bauds", "scan: the baud rates to try (default all of them).", "list"},
        {"from", QStringLiteral("scan: the first address (default %1).").arg(FirstSweptStation),
         "address"},
        {"to", QStringLiteral("scan: the last address (default %1).").arg(LastSweptStation),
         "address"},
        {"start", "read: the first register (default 0).", "register"},
        {"count",
         "read: registers to read (default 10); watch: readings to take (default: "
         "until Ctrl-C).",
         "n"},
        {"interval",
         "watch: ms from one request to the next; 0 as fast as the line allows "
         "(default 1000).",
         "ms"},
        {"csv", "watch: log to FILE as CSV, or to standard output with -.", "file"},
    });
    if (!p.parse(negativesAsValues(arguments)))
        return usage(p.errorText());
    if (p.isSet(help))
        return {std::nullopt, p.helpText(), false, ExitOk};
    if (p.isSet(version))
        return {std::nullopt, QStringLiteral("qh74t20-cli " QH74T20_VERSION), false, ExitOk};

    const QStringList positional = p.positionalArguments();
    if (positional.isEmpty())
        return usage("no command given");
    CliArgs a;
    a.command = positional.first();
    if (!CommandOptions.contains(a.command))
        return usage(QStringLiteral("unknown command %1").arg(a.command));
    if (positional.size() - 1 != Positionals[a.command])
        return usage(
            QStringLiteral("%1 takes %2 argument(s)").arg(a.command).arg(Positionals[a.command]));
    for (const QString& option : p.optionNames()) {
        const bool common =
            option == "json" || (a.command != "ports" && LineOptions.contains(option));
        const bool ownByScan = a.command == "scan" && (option == "station" || option == "baud");
        if ((!common && !CommandOptions[a.command].contains(option)) || ownByScan)
            return usage(QStringLiteral("--%1 is not an option of %2").arg(option, a.command));
    }

    a.verbose = p.isSet("verbose");
    a.json = p.isSet("json");
    if (p.isSet("port"))
        a.port = p.value("port");
    if (p.isSet("baud")) {
        const auto baud = wholeNumber(p.value("baud"), 1, 1'000'000);
        if (!baud || !SensorBauds.contains(*baud))
            return usage("--baud must be " + baudsListed());
        a.baud = *baud;
    }
    if (p.isSet("station"))
        a.station = p.value("station");
    if (p.isSet("timeout")) {
        a.timeoutMs = wholeNumber(p.value("timeout"), 10, 60'000);
        if (!a.timeoutMs)
            return usage("--timeout must be 10 to 60000 ms");
    }
    if (p.isSet("retries")) {
        const auto retries = wholeNumber(p.value("retries"), 0, 10);
        if (!retries)
            return usage("--retries must be 0 to 10");
        a.retries = *retries;
    }
    if (p.isSet("bauds")) {
        a.bauds.clear();
        for (const QString& item : p.value("bauds").split(u',')) {
            const auto baud = wholeNumber(item.trimmed(), 1, 1'000'000);
            if (!baud || !SensorBauds.contains(*baud) || a.bauds.contains(*baud))
                return usage("--bauds takes " + baudsListed("and") + ", each once");
            a.bauds << *baud;
        }
    }
    for (auto [option, field] : {std::pair{"from", &a.from}, std::pair{"to", &a.to}}) {
        if (!p.isSet(option))
            continue;
        const auto address = wholeNumber(p.value(option), FirstSweptStation, LastSweptStation);
        if (!address)
            return usage(QStringLiteral("--%1 must be an address from %2 to %3")
                             .arg(option)
                             .arg(FirstSweptStation)
                             .arg(LastSweptStation));
        *field = *address;
    }
    if (a.from > a.to)
        return usage("--from must not be above --to");
    if (p.isSet("start"))
        a.start = p.value("start");
    if (p.isSet("count")) {
        if (a.command == "watch") {
            const auto readings = wholeNumber(p.value("count"), 0, 1'000'000'000);
            if (!readings)
                return usage("--count must be 0 or more readings");
            a.readings = *readings;
        } else {
            a.count = p.value("count");
        }
    }
    if (p.isSet("interval")) {
        const auto interval = wholeNumber(p.value("interval"), 0, 3'600'000);
        if (!interval)
            return usage("--interval must be 0 to 3600000 ms");
        a.intervalMs = *interval;
    }
    a.csv = p.value("csv");
    if (a.command == "set") {
        a.name = positional[1];
        a.value = positional[2];
        if (!writableRegisterNames().contains(a.name))
            return usage(QStringLiteral("%1 is not a parameter; set takes %2")
                             .arg(a.name, listed(writableRegisterNames())));
    }
    if (a.command == "address")
        a.newAddress = positional[1];
    return {a, QString(), false, ExitOk};
}
