#include "cli/cliargs.h"

#include "cli/config.h"
#include "cli/options.h"
#include "cli/zonekeys.h"
#include "sensor/registers.h"
#include "version/version.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace {

// "1 argument", "2 arguments".
QString counted(qint64 n, const QString& thing)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(thing, n == 1 ? QString() : QStringLiteral("s"));
}

// An option as Qt's parser takes it, with its help for a command.
QCommandLineOption option(const OptionRow& row, std::optional<Command> command)
{
    return {row.name, row.helpFor(command), row.valueName};
}

// "a, b or c".
QString listed(const QStringList& items)
{
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" or ") +
           items.last();
}

QString generalSummary()
{
    QString text = QStringLiteral("Sets up and reads QH74T20 illuminance sensors over Modbus RTU.\n"
                                  "\nCommands:\n");
    constexpr int Indent = 30;
    constexpr int Width = 80;
    for (const CommandRow& c : commandTable()) {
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
        "3 no reply (identify: no sensor covered, or none answers), 4 verification failed or\n"
        "the new address is taken (identify: several sensors fell at once), 5 port error,\n"
        "130 cut short by Ctrl-C (commission: or its input closed while it waits).");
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

QString commandHelp(const CommandRow& c)
{
    QCommandLineParser p;
    p.setApplicationDescription(c.summary);
    p.addHelpOption();
    for (const QString& name : optionsOf(c.id))
        p.addOption(option(*optionFor(name, c.id), c.id));
    return helpText(p, (c.name + QStringLiteral(" [options] ") + c.arguments).trimmed());
}

ParsedArgs usage(const QString& message)
{
    return {std::nullopt, QStringLiteral("qh74t20-cli: %1 (see qh74t20-cli --help)").arg(message),
            true, ExitUsage, message};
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

// An option whose value may be left out ("--ha-discovery") takes its bare value
// when no value follows it; only for the command it is bare for ("history --csv", where
// watch's --csv takes a file).
QStringList withBareValues(QStringList arguments)
{
    // The command is the first argument that names one; an option's value that happens
    // to be a command's name is too unlikely to guess around.
    std::optional<Command> command;
    for (qsizetype i = 1; i < arguments.size() && !command; ++i)
        for (const CommandRow& c : commandTable())
            if (c.name == arguments[i])
                command = c.id;
    for (const OptionRow& row : optionTable()) {
        if (row.bareValue.isEmpty() || !command || !row.commands.contains(*command))
            continue;
        const QString flag = "--" + row.name;
        for (qsizetype i = 0; i < arguments.size(); ++i) {
            if (arguments[i] != flag)
                continue;
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u'-') && !row.isFlag())
                arguments[i] += u'=' + arguments.takeAt(i + 1);
            else
                arguments[i] += u'=' + row.bareValue;
        }
    }
    return arguments;
}

// A configuration file's options into args, before the command line's, so that the
// command line's win; what is wrong, with the file and line, otherwise.
std::optional<QString> landConfig(CliArgs& a, const QString& path, QSet<QString>* given)
{
    QStringList repeats;
    for (const OptionRow& row : optionTable())
        if (row.repeats && row.commands.contains(a.command))
            repeats << row.name;
    const auto read = readConfigFile(path, repeats);
    if (const QString* why = std::get_if<QString>(&read))
        return *why;
    const ConfigFile& file = std::get<ConfigFile>(read);
    // A section's keys come from its kind's table: zones, for the watch that runs them.
    for (const ConfigFile::Section& section : file.sections) {
        if (section.kind != QLatin1String("zone") ||
            (a.command != Command::Watch && a.command != Command::Control &&
             a.command != Command::Lamps && a.command != Command::History))
            return file.wrong(section.line,
                              QStringLiteral("unknown section kind \"%1\"").arg(section.kind));
        auto zone = zoneFromSection(section);
        if (const auto* wrong = std::get_if<ZoneKeyError>(&zone))
            return file.wrong(wrong->line, wrong->why);
        a.watch.zones << std::get<ZoneSettings>(std::move(zone));
    }
    if (const auto problem = checkZones(a.watch.zones))
        return file.wrong(a.watch.zones[problem->zone].line, problem->why);
    for (const ConfigFile::Entry& e : file.entries) {
        const OptionRow* row = configKeyFor(e.key, a.command);
        // A replay reads the watch's own file: what only the watch takes is left to it.
        if (!row && a.command != Command::Watch && configKeyFor(e.key, Command::Watch))
            continue;
        if (!row)
            return file.wrong(e.line, QStringLiteral("unknown key \"%1\"").arg(e.key));
        QString value = e.value;
        if (row->isFlag()) {
            if (value == "yes" || value == "true")
                value = QStringLiteral("yes");
            else if (value == "no" || value == "false")
                value = QStringLiteral("no");
            else
                return file.wrong(e.line, QStringLiteral("%1 is yes or no").arg(e.key));
        } else if (value.isEmpty() && !row->bareValue.isEmpty()) {
            value = row->bareValue;
        }
        if (const auto wrong = row->land(a, value, e.key))
            return file.wrong(e.line, *wrong);
        given->insert(e.key);
    }
    return std::nullopt;
}

// What only makes sense together, once every option has landed.
std::optional<QString> crossCheck(const CliArgs& a)
{
    if (!a.watch.csv.isEmpty() && !a.watch.csvDir.isEmpty())
        return QStringLiteral("--csv and --csv-dir are one or the other");
    for (const OptionRow& row : optionTable())
        if (!row.partner.isEmpty() && row.commands.contains(a.command) &&
            a.given.contains(row.name) && !a.given.contains(row.partner))
            return QStringLiteral("--%1 goes with --%2").arg(row.name, row.partner);
    if (a.scan.from > a.scan.to)
        return QStringLiteral("--from must not be above --to");
    if (a.command != Command::Watch)
        return std::nullopt;
    if (!a.watch.zones.isEmpty() && a.record.path.isEmpty())
        return QStringLiteral("zones keep their lockouts and counts in the light record: give "
                              "--history");
    for (const ZoneSettings& z : a.watch.zones)
        for (int station : z.stations)
            if (!a.stations.contains(station))
                return QStringLiteral(
                           "[zone %1] is judged by station %2, which is not in --station")
                    .arg(z.name)
                    .arg(station);
    // A switch on the broker is switched only through one.
    for (const ZoneSettings& z : a.watch.zones)
        for (const auto& output : {z.lamps, z.shade})
            if (output && !output->onBus() && !a.watch.mqtt)
                return QStringLiteral("[zone %1]'s %2 needs --mqtt").arg(z.name, output->text());
    // A relay board is asked as a board, never judged as a sensor.
    for (const ZoneSettings& z : a.watch.zones)
        for (const auto& [output, name] :
             {std::pair{z.lamps, "lamps"}, std::pair{z.shade, "shade"}})
            if (output && output->onBus() && a.stations.contains(output->station))
                return QStringLiteral("station %1 is in --station and is [zone %2]'s %3 board")
                    .arg(output->station)
                    .arg(z.name, QLatin1String(name));
    return std::nullopt;
}

// What each option is when it is not given, as the table says it for the command.
void landDefaults(CliArgs& a)
{
    for (const OptionRow& row : optionTable()) {
        if (!row.commands.contains(a.command))
            continue;
        if (const auto d = row.defaultFor(a.command); d && d->landed)
            (void)row.land(a, d->value, row.name);
    }
}

} // namespace

ParsedArgs parseArgs(const QStringList& given)
{
    QStringList commandNames;
    for (const CommandRow& c : commandTable())
        commandNames << c.name;
    QCommandLineParser p;
    p.setApplicationDescription(generalSummary());
    p.addPositionalArgument("command", listed(commandNames));
    const QCommandLineOption help = p.addHelpOption();
    const QCommandLineOption version = p.addVersionOption();
    QStringList known;
    for (const OptionRow& row : optionTable())
        if (row.onCommandLine && !known.contains(row.name)) {
            known << row.name;
            p.addOption(option(row, std::nullopt));
        }
    // Never said back: the command line is for every user of the machine to see, and a
    // webhook's URL is the key to the group it posts to.
    for (const QString& arg : given)
        if (arg == QLatin1String("--alarm-webhook") ||
            arg.startsWith(QLatin1String("--alarm-webhook=")))
            return usage("a webhook's URL is a secret (a bot's token is in it): it goes in the "
                         "configuration file (alarm-webhook = URL), readable by its owner alone, "
                         "never on the command line, where others may see it");
    if (!p.parse(negativesAsValues(withBareValues(given))))
        return usage(ownStyle(p.errorText()));
    if (p.isSet(version))
        return {std::nullopt, QStringLiteral("qh74t20-cli " QH74T20_VERSION), false, ExitOk, {}};

    QStringList positional = p.positionalArguments();
    // "help COMMAND" is "COMMAND --help".
    const bool helpAsked = p.isSet(help) || positional.value(0) == "help";
    if (positional.value(0) == "help")
        positional.removeFirst();
    const CommandRow* command = nullptr;
    for (const CommandRow& c : commandTable())
        if (c.name == positional.value(0))
            command = &c;
    if (helpAsked) {
        if (positional.isEmpty()) {
            QCommandLineParser general;
            general.setApplicationDescription(generalSummary());
            general.addHelpOption();
            general.addVersionOption();
            for (const QString& name : optionsOf(Command::Read))
                general.addOption(option(*optionFor(name, Command::Read), std::nullopt));
            return {std::nullopt, helpText(general, "COMMAND [options] [ARGS]"), false, ExitOk, {}};
        }
        if (command)
            return {std::nullopt, commandHelp(*command), false, ExitOk, {}};
        return usage(QStringLiteral("unknown command %1").arg(positional.first()));
    }
    if (positional.isEmpty())
        return usage("no command given");
    if (!command)
        return usage(QStringLiteral("unknown command %1").arg(positional.first()));
    CliArgs a;
    a.command = command->id;
    if (positional.size() - 1 != command->positionals)
        return usage(QStringLiteral("%1 takes %2")
                         .arg(command->name, counted(command->positionals, "argument")));
    for (const QString& name : p.optionNames())
        if (!optionFor(name, a.command))
            return usage(QStringLiteral("--%1 is not an option of %2").arg(name, command->name));
    landDefaults(a);

    if (p.isSet("config")) {
        a.config = p.value("config");
        if (const auto wrong = landConfig(a, a.config, &a.given))
            return usage(*wrong);
    }
    QSet<QString> landed;
    for (const QString& name : p.optionNames()) {
        if (landed.contains(name))
            continue;
        const OptionRow* row = optionFor(name, a.command);
        const QStringList values = row->isFlag()  ? QStringList{QStringLiteral("yes")}
                                   : row->repeats ? p.values(name)
                                                  : QStringList{p.value(name)};
        for (const QString& value : values)
            if (const auto wrong = row->land(a, value, "--" + name))
                return usage(*wrong);
        landed << name;
        a.given << name;
    }
    if (const auto wrong = crossCheck(a))
        return usage(*wrong);
    // Credentials: a password file, else the configuration file, else the environment.
    if (a.watch.mqttUser.isEmpty())
        a.watch.mqttUser = qEnvironmentVariable("QH74T20_MQTT_USER");
    if (a.watch.mqttPassword.isEmpty())
        a.watch.mqttPassword = qEnvironmentVariable("QH74T20_MQTT_PASSWORD");
    // A broker takes no password without a user: it would be dropped without a word.
    if (a.watch.mqtt && !a.watch.mqttPassword.isEmpty() && a.watch.mqttUser.isEmpty())
        return usage("an MQTT password needs a user: mqtt-user in the configuration file, or "
                     "QH74T20_MQTT_USER");
    if (a.command == Command::Set) {
        a.set.name = positional[1];
        a.set.value = positional[2];
        if (!writableRegisterNames().contains(a.set.name))
            return usage(QStringLiteral("%1 is not a parameter; set takes %2")
                             .arg(a.set.name, listed(writableRegisterNames())));
    }
    if (a.command == Command::Address)
        a.newAddress = positional[1];
    if (a.command == Command::Lamps && positional[1] != QLatin1String("measure"))
        return usage(QStringLiteral("lamps takes measure, not %1").arg(positional[1]));
    if (a.command == Command::Restore || a.command == Command::Commission)
        a.plan.file = positional[1];
    return {a, QString(), false, ExitOk, {}};
}
