// The command line's options as the table gives them: help, parsing, the
// configuration file.

#include "cli/cliargs.h"
#include "cli/config.h"
#include "cli/options.h"
#include "monitor/mqttsettings.h"
#include "monitor/webhooks.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The program's name goes in front because parseArgs takes a whole argument list, as main would
// have it; callers give just the command and what follows it. A result whose args are empty is a
// refusal or a help text, found in its text and exitCode.
ParsedArgs parse(QStringList args)
{
    return parseArgs(QStringList{"qh74t20-cli"} + args);
}

// Opening for writing truncates, so a second call with the same name replaces the earlier file, as
// the loops over bad.conf rely on. The default permissions let the owner alone read, which a file
// holding a password, token or webhook URL needs to be accepted; tests of that rule pass wider
// ones.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    // Set explicitly once the text is written, so the mode the reader sees does not depend on the
    // umask the tests run under.
    f.setPermissions(permissions);
    return f.fileName();
}

} // namespace

// QtTest runs each private slot as a test of its own, and a slot ending in _data supplies the rows
// for the one it is named after. The slots share no members: each parses afresh and writes to its
// own temporary directory, so they can run alone or in any order.
class TestOptions : public QObject {
    Q_OBJECT
private slots:
    // Each command's help lists the options the table gives it, with the help the
    // table gives for that command, and no other.
    void helpFollowsTheTable()
    {
        for (qsizetype i = 0; i < commandTable().size(); ++i)
            QCOMPARE(qsizetype(commandTable()[i].id), i); // each command's row is found by it
        for (const CommandRow& c : commandTable()) {
            const ParsedArgs r = parse({"help", c.name});
            QCOMPARE(r.exitCode, int(ExitOk));
            QVERIFY(r.text.startsWith("Usage: qh74t20-cli " + c.name));
            for (const OptionRow& row : optionTable()) {
                // A key meant for the configuration file alone has onCommandLine unset and so
                // counts as not taken, even for a command in its list.
                const bool takes = row.onCommandLine && row.commands.contains(c.id);
                // What follows the name is part of the match: a space for a flag, " <" for an
                // option with a value. Without it "--mqtt" would also be found inside
                // "--mqtt-user".
                const QString flag = "--" + row.name + (row.isFlag() ? " " : " <");
                if (!takes) {
                    // Absence is asserted only when optionFor finds no row of this name for the
                    // command. Another row with the same name may serve it, as --count means
                    // rounds to watch and registers to read, and would rightly put the same flag
                    // in the help.
                    if (!optionFor(row.name, c.id))
                        QVERIFY2(!r.text.contains(flag), qPrintable(c.name + ": " + row.name));
                    continue;
                }
                QVERIFY2(r.text.contains(flag), qPrintable(c.name + ": " + row.name));
                // Qt wraps help; its first words are enough to know it.
                const QString start = row.helpFor(c.id).section(u' ', 0, 3);
                // Fields 0 to 3 are the first four words. The help is not simplified here, so a
                // line break among those words would fail the check; a longer excerpt would make
                // that likelier.
                QVERIFY2(r.text.contains(start), qPrintable(c.name + ": " + start));
            }
        }
        // The command list names every command.
        const ParsedArgs general = parse({"--help"});
        // The two leading spaces tie the match to an indented entry of the list, so a command
        // merely mentioned in a sentence does not count.
        for (const CommandRow& c : commandTable())
            QVERIFY(general.text.contains("  " + c.name));
    }

    // Each default the table gives is said in the command's help, and each option that
    // goes with another is refused without it, in the table's words.
    void defaultsAndPartnersFromTheTable()
    {
        QTemporaryDir dir;
        // A real file that its owner alone reads, to serve as the value of --mqtt-password-file
        // below, so that the refusal expected there comes from the missing partner and not from
        // the file.
        const QString secret = writeFile(dir, "password", "secret\n");
        for (const OptionRow& row : optionTable()) {
            // Defaults are asked for per command because they can differ: retries is 0 for watch
            // and 1 for read.
            for (Command id : row.commands) {
                const QString command = commandRow(id).name;
                const auto d = row.defaultFor(id);
                // A landed default reads "(default 0)", one that is not landed reads "(default:
                // 0)". Here the help is simplified first, which turns line breaks and runs of
                // spaces into single spaces, so a default split by wrapping is still found.
                if (d && row.onCommandLine)
                    QVERIFY2(parse({"help", command}).text.simplified().contains(
                                 QStringLiteral("(default%1 %2)").arg(d->landed ? "" : ":", d->value)),
                             qPrintable(command + ": " + row.name));
            }
            if (row.partner.isEmpty() || !row.onCommandLine)
                continue;
            // The option is given alone, to the first command that takes it, with its partner
            // deliberately left out.
            QStringList args = {commandRow(row.commands.first()).name, "--" + row.name};
            const auto d = row.defaultFor(row.commands.first());
            // The value has to pass the option's own checks, or another error could hide the one
            // about the partner. The two named options need particular values; otherwise a landed
            // default is used, then the bare value, and "1" when there is neither. A flag gets no
            // value at all.
            if (!row.isFlag())
                args << (row.name == "mqtt-password-file" ? secret
                         : row.name == "light-source"      ? QStringLiteral("sun")
                         : d && d->landed                  ? d->value
                         : row.bareValue.isEmpty()         ? QStringLiteral("1")
                                                           : row.bareValue);
            const ParsedArgs r = parse(args);
            QVERIFY2(!r.args && r.text.contains(QStringLiteral("--%1 goes with --%2").arg(row.name, row.partner)),
                     qPrintable(r.text));
        }
        // Landed before the options: a bus watched by default costs a silent station one
        // timeout, a read tries twice.
        QCOMPARE(parse({"watch"}).args->retries, 0);
        // A landed default shows in the parsed field although the option was not given, so code
        // after parsing need not know which command ran to pick its retries.
        QCOMPARE(parse({"read"}).args->retries, 1);
        QCOMPARE(parse({"watch"}).args->watch.mqttQueue, int(MqttSettings::DefaultQueueBound));
        // The counterpart of landing: given holds what the user named, so a baud rate nobody asked
        // for must not appear there.
        QVERIFY(!parse({"restore", "x.json"}).args->given.contains("baud"));
    }

    // Each row names a key of the fields table in the test below and the text expected under it.
    // The field "error" turns the row into a refusal, and value is then a part of the message.
    void parsedIntoTheirFields_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value"); // or the message refusing the arguments
        QTest::newRow("watch --count: rounds") << QStringList{"watch", "--count", "3"} << "rounds" << "3";
        QTest::newRow("read --count: registers") << QStringList{"read", "--count", "3"} << "count" << "3";
        QTest::newRow("interval") << QStringList{"watch", "--interval", "250"} << "interval" << "250";
        // The value starts with a dash and must still be taken as the option's value, not as
        // another option; only then can the range message appear. It lies one below the lowest
        // value allowed.
        QTest::newRow("interval below") << QStringList{"watch", "--interval", "-1"} << "error" << "--interval must be 0 to 3600000 ms";
        // One above the upper bound, so a limit that is off by one shows.
        QTest::newRow("timeout above") << QStringList{"read", "--timeout", "60001"} << "error" << "--timeout must be 10 to 60000 ms";
        QTest::newRow("timeout") << QStringList{"scan", "--timeout", "60"} << "timeout" << "60";
        QTest::newRow("count of watch 0") << QStringList{"watch", "--count", "0"} << "error" << "--count must be 1 or more rounds; leave it out to watch until Ctrl-C";
        QTest::newRow("bus retries default") << QStringList{"watch"} << "retries" << "0";
        QTest::newRow("read retries default") << QStringList{"read"} << "retries" << "1";
        // Ranges and single numbers mix: 1-3,7 becomes the four stations 1, 2, 3 and 7.
        QTest::newRow("stations") << QStringList{"watch", "--station", "1-3,7"} << "stations" << "1,2,3,7";
        // A range written backwards is refused, neither turned round nor read as no stations.
        QTest::newRow("bad stations") << QStringList{"identify", "--station", "3-1"} << "error" << "";
        QTest::newRow("baud") << QStringList{"read", "--baud", "4800"} << "baud" << "4800";
        QTest::newRow("baud not the sensor's") << QStringList{"read", "--baud", "1200"} << "error" << "--baud must be 2400, 4800, 9600 or 19200";
        QTest::newRow("bauds twice") << QStringList{"scan", "--bauds", "9600,9600"} << "error" << "--bauds takes 2400, 4800, 9600 and 19200, each once";
        // This check needs both options together: 9 and 4 are compared with each other, not with a
        // fixed limit.
        QTest::newRow("from above to") << QStringList{"scan", "--from", "9", "--to", "4"} << "error" << "--from must not be above --to";
        // The option's value may be left out: with nothing after it the prefix is homeassistant,
        // while the next row's ha2 replaces it.
        QTest::newRow("discovery bare") << QStringList{"watch", "--mqtt", "mqtt://h", "--ha-discovery"} << "ha" << "homeassistant";
        QTest::newRow("discovery named") << QStringList{"watch", "--mqtt", "mqtt://h", "--ha-discovery", "ha2"} << "ha" << "ha2";
        QTest::newRow("discovery alone") << QStringList{"watch", "--ha-discovery"} << "error" << "--ha-discovery goes with --mqtt";
        QTest::newRow("not this command's") << QStringList{"read", "--interval", "5"} << "error" << "--interval is not an option of read";
        // A key for the file alone is reported as unknown, unlike the row above, where the option
        // exists but belongs to other commands.
        QTest::newRow("file-only key") << QStringList{"watch", "--mqtt-password", "x"} << "error" << "unknown option 'mqtt-password'";
        // Here the dash belongs to a positional value, which must not be mistaken for an unknown
        // option.
        QTest::newRow("negative value") << QStringList{"set", "offset", "-5"} << "value" << "-5";
        // Every address the watch listens at takes the one grammar of addresses.
        for (const char* option : {"--http", "--serve"})
            for (const auto& [form, landed] : {std::pair{"9184", "127.0.0.1:9184"}, {"127.0.0.1:9184", "127.0.0.1:9184"},
                                               {"localhost:9184", "localhost:9184"}, {"[::1]:9184", "[::1]:9184"}})
                QTest::addRow("%s %s", option, form) << QStringList{"watch", option, form} << "listen" << landed;
        QTest::newRow("--http at a name") << QStringList{"watch", "--http", "gw.lan:9184"} << "error"
                                          << "--http takes [ADDR:]PORT (PORT, 127.0.0.1:PORT, localhost:PORT, [::1]:PORT), not \"gw.lan:9184\"";
    }

    void parsedIntoTheirFields()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, field);
        QFETCH(QString, value);
        const ParsedArgs r = parse(args);
        // A refused row has no args to look into, so the test must return before they are
        // dereferenced below.
        if (field == "error") {
            QVERIFY(!r.args);
            QCOMPARE(r.exitCode, int(ExitUsage));
            QVERIFY2(r.text.contains(value), qPrintable(r.text));
            return;
        }
        QVERIFY2(r.args, qPrintable(r.text));
        const CliArgs& a = *r.args;
        QStringList stations;
        for (int s : a.stations)
            stations << QString::number(s);
        // Every field is turned into text for every row, whichever one the row asks about, so an
        // unset optional needs a stand-by text such as "none" instead of being dereferenced. For
        // "listen" the --http address is preferred over --serve; a row gives just one of them.
        const QHash<QString, QString> fields = {
            {"rounds", QString::number(a.bus.rounds)},
            {"count", a.read.count},
            {"interval", QString::number(a.bus.intervalMs)},
            {"timeout", a.timeoutMs ? QString::number(*a.timeoutMs) : "none"},
            {"retries", QString::number(a.retries)},
            {"stations", stations.join(u',')},
            {"baud", QString::number(a.baud)},
            {"ha", a.watch.haDiscovery.value_or("none")},
            {"value", a.set.value},
            {"listen", a.watch.http ? a.watch.http->text() : a.watch.serve ? a.watch.serve->text() : QString()},
        };
        QCOMPARE(fields.value(field), value);
    }

    // The reader itself: entries in order with their lines, comments gone, a password
    // only in a file its owner alone reads.
    void configurationReader()
    {
        QTemporaryDir dir;
        const QString path = writeFile(dir, "r.conf", "; note\nport = a # adapter\n\n  station=1-3  \n"
                                                      "mqtt-password = p#ss\n");
        auto read = readConfigFile(path);
        QVERIFY(std::holds_alternative<ConfigFile>(read));
        const QList<ConfigFile::Entry> entries = std::get<ConfigFile>(read).entries;
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].key, QString("port"));
        QCOMPARE(entries[0].value, QString("a"));
        QCOMPARE(entries[0].line, 2);
        QCOMPARE(entries[1].value, QString("1-3"));
        QCOMPARE(entries[1].line, 4);
        QCOMPARE(entries[2].value, QString("p#ss")); // a # within a value stays
        // Read permission for the group is enough to have the file refused; it need not be open to
        // everyone. The text is unchanged, so the mode alone makes the difference.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        read = readConfigFile(path);
        QVERIFY(std::get<QString>(read).contains("holds a password but others may read it"));
        const auto readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther;
        // The rule depends on what the file holds: a zone without secrets may be readable by all,
        // while the same mode with an api-token is refused on the next line.
        QVERIFY(std::holds_alternative<ConfigFile>(readConfigFile(writeFile(dir, "z.conf", "[zone a]\nstations = 1\n", readable))));
        QVERIFY(std::get<QString>(readConfigFile(writeFile(dir, "t.conf", "api-token = x\n", readable)))
                    .contains("holds the API's token but others may read it"));

        // Sections: each its own keys, one key in two of them, the file's own before.
        const QString sections = writeFile(dir, "s.conf", "port = a\n[zone bench-1]\nstation = 1\n\n"
                                                          "[ zone  bench-2 ] # the west end\nstation = 2\n");
        read = readConfigFile(sections);
        QVERIFY(std::holds_alternative<ConfigFile>(read));
        // A reference into the variant, so read must not be assigned again while file is in use.
        const ConfigFile& file = std::get<ConfigFile>(read);
        // Only port stands before the first section head; both station keys belong to their
        // sections, where the repeated name is no duplicate.
        QCOMPARE(file.entries.size(), 1);
        QCOMPARE(file.sections.size(), 2);
        QCOMPARE(file.sections[1].kind, QString("zone"));
        // The head was written "[ zone  bench-2 ] # the west end": the padding, the doubled space
        // and the trailing comment must all be gone from kind and name.
        QCOMPARE(file.sections[1].name, QString("bench-2"));
        QCOMPARE(file.sections[1].line, 5);
        QCOMPARE(file.sections[1].entries.value(0).value, QString("2"));
        QCOMPARE(file.sections[1].entries.value(0).line, 6);
    }

    // The example configuration shipped with the package is one the watch takes, its
    // light record on and its commented lines good once uncommented.
    void theShippedExample()
    {
        QFile shipped(QStringLiteral(QH74T20_SITE_CONF));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QByteArray text = shipped.readAll();
        QTemporaryDir dir;
        // As the unit runs it.
        const QStringList unit = {"watch", "--csv-dir", "/var/lib/qh74t20/site", "--config"};
        // The text is parsed from a copy made by writeFile, which its owner alone can read, so the
        // permissions of the shipped file play no part. That matters for the second copy, whose
        // uncommented webhook lines would be refused in a file open to others.
        ParsedArgs r = parse(unit + QStringList{writeFile(dir, "site.conf", text)});
        QVERIFY2(r.args, qPrintable(r.text));
        QCOMPARE(r.args->record.path, QString("/var/lib/qh74t20/site/light.db"));
        // Each "# key = value" line taken in, but the other bus and the credentials.
        QRegularExpression commented(QStringLiteral("^# ((?!port|dtu-id|mqtt-)[a-z-]+ = )"),
                                     QRegularExpression::MultilineOption);
        // Only lines shaped "# key = value" lose their mark, so prose stays a comment. The
        // lookahead leaves out keys beginning with port, dtu-id or mqtt-: "# interval = 5" would
        // become "interval = 5", but "# mqtt-user = x" would stay as it is. The multiline option
        // lets ^ match at each line and not just at the start of the text.
        const QString all = QString::fromUtf8(text).replace(commented, QStringLiteral("\\1"));
        r = parse(unit + QStringList{writeFile(dir, "all.conf", all.toUtf8())});
        QVERIFY2(r.args, qPrintable(r.text));
        QCOMPARE(r.args->record.light.sources.of(8).name, Sunlight.name);
        QCOMPARE(r.args->record.light.sources.of(9).name, lightSource("hps")->name);
        QCOMPARE(r.args->record.light.targets.of(1), std::optional<double>(12));
        QCOMPARE(r.args->record.light.targets.of(12), std::optional<double>(22));
        QCOMPARE(r.args->watch.frozenAfterS, qint64(3600));
        QCOMPARE(r.args->watch.alarms.size(), 2);
        QCOMPARE(r.args->watch.alarmWebhooks.size(), 2);
        QCOMPARE(r.args->watch.alarmWebhooks[0].url, QUrl("https://alarms.example/qh74t20"));
        QCOMPARE(r.args->watch.alarmWebhooks[1].kind, WebhookTarget::Kind::DingTalk);
        QCOMPARE(r.args->watch.alarmWebhooks[1].url, QUrl("https://oapi.dingtalk.com/robot/send?access_token=TOKEN"));
        // The signing secret is kept apart from the URL, which is compared whole above and does
        // not contain it.
        QCOMPARE(r.args->watch.alarmWebhooks[1].secret, QString("SEC..."));
    }

    // A webhook's URL is for the configuration file alone, which others may not read: on
    // the command line it is refused without being said back, and a file open to others
    // that holds one is refused too.
    void aWebhookStaysInTheFile()
    {
        // Both spellings are tried, the value as an argument of its own and joined with "=", since
        // an error message could quote either. The marker T0KEN in the URL shows whether any of it
        // was repeated.
        for (const QStringList& given :
             {QStringList{"watch", "--port", "/dev/null", "--alarm-webhook", "https://alarms.example/api/webhook/T0KEN"},
              QStringList{"watch", "--alarm-webhook=https://alarms.example/api/webhook/T0KEN"}}) {
            const ParsedArgs refused = parse(given);
            QVERIFY(!refused.args);
            QVERIFY(!refused.text.contains("T0KEN"));
            QVERIFY2(refused.text.contains("configuration file"), qPrintable(refused.text));
        }
        QTemporaryDir dir;
        const QByteArray conf = "port = /dev/null\nalarm-webhook = https://alarms.example/api/webhook/T0KEN\n";
        const ParsedArgs open = parse({"watch", "--config", writeFile(dir, "open.conf", conf, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther)});
        QVERIFY(!open.args);
        QVERIFY(!open.text.contains("T0KEN"));
        QVERIFY2(open.text.contains("holds a webhook's URL but others may read it"), qPrintable(open.text));
        // The same text as the refused file, differing only in its mode, so the refusal above is
        // known to come from the permissions and not from the contents.
        const ParsedArgs own = parse({"watch", "--config", writeFile(dir, "own.conf", conf)});
        QVERIFY2(own.args, qPrintable(own.text));
        QCOMPARE(own.args->watch.alarmWebhooks.size(), 1);
        // The mode is good here, so parsing gets as far as the unknown kind. The message may list
        // the kinds that exist but must not quote the faulty line, as other configuration errors
        // do.
        const ParsedArgs wrong = parse({"watch", "--config", writeFile(dir, "wrong.conf", "alarm-webhook = slack https://alarms.example/T0KEN\n")});
        QVERIFY(!wrong.args);
        QVERIFY2(!wrong.text.contains("T0KEN") && wrong.text.contains("KIND json, dingtalk"), qPrintable(wrong.text));
    }

    // A configuration file gives watch's options, in its own order, and the command line
    // wins over it; what is wrong is said with the file and the line.
    void configurationFile()
    {
        QTemporaryDir dir;
        const QString good = writeFile(dir, "site.conf",
                                       "# a bus\n"
                                       "port = /dev/ttyUSB0   # the adapter\n"
                                       "station = 1-3\n"
                                       "\n"
                                       "interval = 0\n"
                                       "json = yes\n"
                                       "ha-discovery =\n"
                                       "mqtt = mqtt://broker ; the site's\n"
                                       "mqtt-user = gateway\n");
        ParsedArgs r = parse({"watch", "--config", good, "--interval", "500"});
        QVERIFY2(r.args, qPrintable(r.text));
        QCOMPARE(r.args->port, QString("/dev/ttyUSB0"));
        QCOMPARE(r.args->stations, QList<int>({1, 2, 3}));
        QCOMPARE(r.args->bus.intervalMs, 500); // the command line's
        QVERIFY(r.args->json);
        QCOMPARE(r.args->watch.mqtt->host, QString("broker"));
        // A key with an empty value acts like the bare option. In the file it stands before mqtt,
        // so the check that the two go together has to wait until the whole file has been read.
        QCOMPARE(r.args->watch.haDiscovery, std::optional<QString>("homeassistant"));
        QCOMPARE(r.args->watch.mqttUser, QString("gateway"));

        const struct {
            const char* text;
            const char* message;
        } wrong[] = {
            {"port = x\ninterval = 9999999\n", "bad.conf, line 2: interval must be 0 to 3600000 ms"},
            {"station = 1\nspeed = 9\n", "bad.conf, line 2: unknown key \"speed\""},
            {"json = maybe\n", "bad.conf, line 1: json is yes or no"},
            {"port = a\n\nport = b\n", "bad.conf, lines 1 and 3: \"port\" is given twice"},
            {"port\n", "bad.conf, line 1: \"port\" is not key = value"},
            {"config = other.conf\n", "bad.conf, line 1: unknown key \"config\""},
            {"for = 3\n", "bad.conf, line 1: unknown key \"for\""},
            {"port = a\n[shed a]\nstation = 1\n", "bad.conf, line 2: unknown section kind \"shed\""},
            {"[zone a]\nstation = 1\n", "bad.conf, line 2: unknown key \"station\" of a zone"},
            {"[zone a/b]\n", "bad.conf, line 1: a zone's name is 1 to 32 letters"},
            {"[zone a]\nstations = 5\nlamps-window = 9-5\n", "bad.conf, line 3: lamps-window takes HH:MM-HH:MM"},
            {"[zone a]\nstations = 5\nlamps = modbus:20/coil/0\n", "bad.conf, line 1: [zone a]: lamps need lamps-window"},
            {"[zone a]\nstations = 5\nmode = on\n", "bad.conf, line 3: mode is advisory or live, not \"on\""},
            {"[zone a]\nstations = 5\nlamps = modbus:20/coil/0-1\nlamps-window = 06:00-22:00\n"
             "[zone b]\nstations = 5\nshade = modbus:20/coil/1\nshade-close-above = 9\nshade-open-below = 1\n",
             "bad.conf, line 5: [zone a] and [zone b] share modbus:20/coil/1"},
            {"[zone]\n", "bad.conf, line 1: \"[zone]\" is not a section's head, [KIND NAME]"},
            {"[zone a]\nx = 1\n[zone a]\n", "bad.conf, lines 1 and 3: [zone a] is given twice"},
            {"[zone a]\nx = 1\nx = 2\n", "bad.conf, lines 2 and 3: \"x\" is given twice"},
        };
        // A zone lands typed, its defaults the domain's; a board is never a sensor too.
        r = parse({"watch", "--station", "1-3", "--history", dir.filePath("light.db"), "--config",
                   writeFile(dir, "zone.conf", "[zone bench-1]\nstations = 1,2\nlamps = modbus:20/coil/0-3\n"
                                               "lamps-window = 18:00-02:00\nlamps-on-below = 20000\n"
                                               "lamps-off-above = 22000\nlamps-delay = 5m\nmode = live\n")});
        QVERIFY2(r.args, qPrintable(r.text));
        // The zone passes because its stations 1 and 2 lie within --station 1-3 and its board 20
        // does not, and because --history is given. The rows of crossed each break one of these
        // links between file and command line.
        QCOMPARE(r.args->watch.zones.size(), 1);
        const ZoneSettings& z = r.args->watch.zones[0];
        QCOMPARE(z.lamps->text(), QString("modbus:20/coil/0-3"));
        // A window may run past midnight: its end, 02:00, is earlier on the clock than its start.
        QCOMPARE(z.lampsWindow->text(), QString("18:00-02:00"));
        // Durations take a unit and land in seconds, so 5m becomes 300.
        QCOMPARE(z.lampsDelayS, 300);
        QCOMPARE(z.lampsMinOffS, ZoneSettings::DefaultLampsMinOffS);
        QCOMPARE(z.mode, ZoneMode::Live);
        const struct {
            QStringList args;
            const char* why;
        } crossed[] = {
            {{"--station", "1-30", "--history", "x.db"}, "station 20 is in --station and is [zone bench-1]'s lamps board"},
            {{"--station", "1"}, "zones keep their lockouts and counts in the light record: give --history"},
            {{"--station", "1", "--history", "x.db"}, "[zone bench-1] is judged by station 2, which is not in --station"},
            {{"--station", "1,2", "--history", "x.db", "--config", writeFile(dir, "mqtt.conf", "[zone m]\nstations = 1\n"
              "lamps = mqtt:gh/lamps/set\nlamps-state-topic = gh/lamps\nlamps-window = 06:00-22:00\n")},
             "[zone m]'s mqtt:gh/lamps/set needs --mqtt"},
        };
        for (const auto& c : crossed) {
            // Rows without a --config of their own reuse zone.conf, which the accepted parse above
            // has already written; it must stay ahead of this loop.
            const QStringList file = c.args.contains("--config") ? QStringList() : QStringList{"--config", dir.filePath("zone.conf")};
            r = parse(QStringList{"watch"} + c.args + file);
            QVERIFY(!r.args);
            QVERIFY2(r.text.contains(c.why), qPrintable(r.text));
        }

        for (const auto& w : wrong) {
            r = parse({"watch", "--config", writeFile(dir, "bad.conf", w.text)});
            QVERIFY(!r.args);
            QCOMPARE(r.exitCode, int(ExitUsage));
            // Each message begins with the file's name, so filePath puts the directory in front
            // and the result is the whole path followed by the line and the reason. The error must
            // therefore name the file by the path it was given.
            QVERIFY2(r.text.contains(dir.filePath(w.message)), qPrintable(r.text));
        }
    }
};

// Runs the tests under a core application without a GUI, so no display is needed. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
