// qh74t20-cli as a script runs it: the real binary against the simulated bus,
// with mbpoll checking what it wrote.

#include "support/simprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    QList<QJsonObject> json() const
    {
        QList<QJsonObject> lines;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            lines << QJsonDocument::fromJson(line.toUtf8()).object();
        return lines;
    }
};

Run cli(const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(QStringLiteral(QH74T20_CLI), args);
    p.waitForFinished(timeoutMs);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A holding register as mbpoll reads it; -1 when it does not answer.
int mbpoll(const QString& device, int station, int reg, int baud = 9600)
{
    QProcess p;
    p.start("mbpoll", {"-m", "rtu", "-b", QString::number(baud), "-P", "none", "-a",
                       QString::number(station), "-t", "4", "-0", "-1", "-o", "0.5", "-r",
                       QString::number(reg), "-c", "1", device});
    p.waitForFinished(10000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\[%1\\]:\\s+(\\d+)").arg(reg),
                           QRegularExpression::MultilineOption)
            .match(out);
    return p.exitCode() == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void scanFindsEachSensorAtItsRate()
    {
        SimProcess sim({"--device", "3@9600:222", "--device", "10@9600:1000", "--device",
                        "6@19200:777", "--pace"});
        const Run r = cli({"scan", "--port", sim.link(), "--bauds", "9600,19200", "--to", "12",
                           "--json"});
        QCOMPARE(r.exitCode, 0);
        QStringList found;
        for (const QJsonObject& o : r.json()) {
            found << QStringLiteral("%1@%2 %3")
                         .arg(o["station"].toInt())
                         .arg(o["baud"].toInt())
                         .arg(o["illuminance"].toDouble());
            QVERIFY(o["response_ms"].toDouble() > 0);
        }
        QCOMPARE(found, QStringList({"3@9600 22.2", "10@9600 100", "6@19200 77.7"}));
        QVERIFY(r.err.isEmpty()); // no progress drawn when standard error is not a terminal
    }

    void readGivesEveryRegisterByName()
    {
        SimProcess sim({"--lux", "4321"});
        const Run r = cli({"read", "--port", sim.link(), "--json"});
        QCOMPARE(r.exitCode, 0);
        const QJsonObject o = r.json().value(0);
        QCOMPARE(o["station"].toInt(), 1);
        QCOMPARE(o["start"].toInt(), 0);
        QCOMPARE(o["raw"].toArray().size(), 10);
        QCOMPARE(o["illuminance"].toInt(), 4321);
        QCOMPARE(o["range_coefficient"].toInt(), 10000);
        QCOMPARE(o["display_max"].toInt(), 65535);
        QCOMPARE(o["decimal_point"].toInt(), 1);
        QCOMPARE(o["lux"].toDouble(), 432.1);
        QVERIFY(QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs).isValid());

        // The illuminance alone: the decimal point is asked for, to scale it.
        const Run one = cli({"read", "--port", sim.link(), "--count", "1"});
        QCOMPARE(one.exitCode, 0);
        QVERIFY2(one.out.contains("illuminance") && one.out.contains("432.1 lux"),
                 qPrintable(one.out));
    }

    void setWritesAndReadsBack()
    {
        SimProcess sim;
        const Run r = cli({"set", "range_coefficient", "12000", "--port", sim.link(), "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(0), QJsonObject({{"name", "range_coefficient"},
                                                  {"value", 12000},
                                                  {"verified", true}}));
        QCOMPARE(mbpoll(sim.link(), 1, 2), 12000);
        // Negative values as the window takes them: -1 is 65535.
        QCOMPARE(cli({"set", "display_max", "-1", "--port", sim.link()}).exitCode, 0);
        QCOMPARE(mbpoll(sim.link(), 1, 8), 65535);
    }

    void addressMovesTheSensor()
    {
        SimProcess sim;
        const Run r = cli({"address", "17", "--port", sim.link(), "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(0), QJsonObject({{"old", 1}, {"new", 17}, {"verified", true}}));
        QVERIFY(mbpoll(sim.link(), 17, 0) >= 0);
        QCOMPARE(mbpoll(sim.link(), 1, 0), -1);
    }

    void framesShownAsTheWindowShowsThem()
    {
        SimProcess sim({"--lux", "1234"});
        const Run r = cli({"read", "--port", sim.link(), "--count", "1", "--start", "2",
                           "--verbose"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err.split(u'\n').value(0), QString("> 01 03 00 02 00 01 25 CA "));
        QVERIFY(r.err.split(u'\n').value(1).startsWith("< 01 03 02 27 10 "));
    }

    void exitCodes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("simCommand");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("silent station") << QStringList{"read", "--station", "7", "--timeout", "100"}
                                        << "" << 3 << "no reply from station 7 at 9600 baud";
        QTest::newRow("garbled only") << QStringList{"read", "--timeout", "100"} << "fault badcrc"
                                      << 3 << "only garbled";
        QTest::newRow("refused") << QStringList{"read", "--start", "9", "--count", "2"} << ""
                                 << 1 << "illegal data address";
        QTest::newRow("set not kept") << QStringList{"set", "da_min", "700"} << "writes ignore"
                                      << 4 << "da_min reads back as 813, not 700";
        QTest::newRow("address not taken") << QStringList{"address", "9"} << "writes ignore" << 4
                                           << "no answer at the new address 9";
        QTest::newRow("refused by the window's rules")
            << QStringList{"set", "range_coefficient", "12a"} << "" << 2 << "the value is not a number";
        QTest::newRow("value too large") << QStringList{"set", "offset", "70000"} << "" << 2
                                         << "out of range; the range is 0-65535";
        QTest::newRow("address 0") << QStringList{"address", "0"} << "" << 2 << "an address of 0";
        QTest::newRow("count 11") << QStringList{"read", "--count", "11"} << "" << 2 << "1-10";
        QTest::newRow("unknown command") << QStringList{"reed"} << "" << 2 << "unknown command reed";
        QTest::newRow("unknown parameter") << QStringList{"set", "lux", "1"} << "" << 2
                                           << "lux is not a parameter";
        QTest::newRow("option of another command") << QStringList{"read", "--bauds", "9600"} << ""
                                                   << 2 << "--bauds is not an option of read";
        QTest::newRow("baud the sensor lacks") << QStringList{"read", "--baud", "38400"} << "" << 2
                                               << "--baud must be";
        QTest::newRow("no command") << QStringList{} << "" << 2 << "no command given";
    }

    void exitCodes()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, simCommand);
        QFETCH(int, code);
        QFETCH(QString, message);
        SimProcess sim;
        if (!simCommand.isEmpty())
            sim.command(simCommand);
        const Run r = cli(args + QStringList{"--port", sim.link()});
        QCOMPARE(r.exitCode, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.err.count(u'\n'), 1); // one line
    }

    void portErrors()
    {
        Run r = cli({"read", "--port", "/dev/qh74t20-no-such-port"});
        QCOMPARE(r.exitCode, 5);
        QCOMPARE(r.err.trimmed(), QString("qh74t20-cli: port /dev/qh74t20-no-such-port does not exist"));

        qputenv("QH74T20_PORTS", "COM4=/dev/qh74t20-no-such-port");
        r = cli({"read", "--port", "COM4"});
        QCOMPARE(r.exitCode, 5);
        QVERIFY(r.err.contains("/dev/qh74t20-no-such-port does not exist"));

        SimProcess sim;
        QSerialPort holder(sim.link());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        r = cli({"read", "--port", sim.link()});
        QCOMPARE(r.exitCode, 5);
        QVERIFY2(r.err.contains("is busy"), qPrintable(r.err));
    }

    void comEntriesMapAsInTheWindow()
    {
        SimProcess sim({"--lux", "1234"});
        qputenv("QH74T20_PORTS", "COM3=" + sim.link().toLocal8Bit());
        const Run r = cli({"read", "--port", "COM3", "--count", "1", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(0)["illuminance"].toInt(), 1234);
    }

    // As fast as the line allows, and Ctrl-C ends it with a summary.
    void watchUntilInterrupted()
    {
        SimProcess sim({"--lux", "1234", "--pace"});
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"watch", "--port", sim.link(), "--interval", "0",
                                              "--json"});
        QTest::qWait(2000);
        ::kill(p.processId(), SIGINT);
        QVERIFY(p.waitForFinished(3000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines =
            QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        // Ten registers take about 44 ms a reading at 9600 baud; far fewer would mean
        // the watch waits where it need not.
        QVERIFY2(lines.size() >= 25, qPrintable(QString::number(lines.size())));
        const QJsonObject last = QJsonDocument::fromJson(lines.last().toUtf8()).object();
        QCOMPARE(last["lux"].toDouble(), 123.4);
        const QString summary = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(summary.startsWith(QStringLiteral("watch: %1 requests, %1 replies, 0 no reply")
                                        .arg(lines.size())),
                 qPrintable(summary));
    }

    // The adapter is pulled while watching: the watch says so and ends, it does not spin.
    void watchEndsWhenTheDeviceGoes()
    {
        SimProcess sim({"--lux", "1234", "--pace"});
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"watch", "--port", sim.link(), "--interval", "0"});
        QTest::qWait(500);
        sim.command("vanish");
        // It may have ended while the simulator was told; then there is nothing to wait for.
        QVERIFY(p.state() == QProcess::NotRunning || p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 5);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("the port failed"));
    }

    void watchLogsCsv()
    {
        SimProcess sim({"--lux", "1234"});
        QTemporaryDir dir;
        const QString path = dir.filePath("w.csv");
        const Run r = cli({"watch", "--port", sim.link(), "--interval", "10", "--count", "3",
                           "--csv", path});
        QCOMPARE(r.exitCode, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith("time,station,start,illuminance"));
        QVERIFY(lines[3].endsWith(",1,0,1234,430,10000,0,20000,813,4065,0,65535,1,123.4"));
    }

    // The disk fills while logging: the watch says so and ends with the readings it
    // could not keep, instead of going on as if they were logged.
    void watchEndsWhenTheLogCannotBeWritten()
    {
        SimProcess sim({"--lux", "1234"});
        QTemporaryDir dir;
        const QString path = dir.filePath("w.csv");
        QProcess p;
        p.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{400, 400}; // the header and a few lines
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        p.start(QStringLiteral(QH74T20_CLI),
                {"watch", "--port", sim.link(), "--interval", "0", "--csv", path});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.startsWith("qh74t20-cli: cannot write " + path), qPrintable(err));
        QVERIFY2(err.contains("\nwatch: "), qPrintable(err)); // and the summary

        const Run full = cli({"watch", "--port", sim.link(), "--csv", "/dev/full"});
        QCOMPARE(full.exitCode, 1);
        QCOMPARE(full.err.trimmed(),
                 QString("qh74t20-cli: cannot write /dev/full: No space left on device"));
    }

    void helpAndVersion()
    {
        Run r = cli({"--version"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), QString("qh74t20-cli " QH74T20_VERSION_TEXT));
        r = cli({"--help"});
        QCOMPARE(r.exitCode, 0);
        for (const char* word : {"ports", "scan", "read", "watch", "set", "address", "--json",
                                 "Exit codes"})
            QVERIFY2(r.out.contains(word), word);
    }

    void portsListed()
    {
        const Run r = cli({"ports", "--json"});
        QCOMPARE(r.exitCode, 0);
        for (const QJsonObject& o : r.json())
            for (const char* key : {"com", "device", "description", "manufacturer",
                                    "serial_number", "vid_pid"})
                QVERIFY(o.contains(key));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
