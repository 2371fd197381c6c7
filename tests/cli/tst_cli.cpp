// qh74t20-cli as a script runs it: the real binary against the simulated bus,
// with mbpoll checking what it wrote.

#include "support/clirun.h"
#include "support/simprocess.h"
#include "common/processmeter.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSerialPort>
#include <QTest>
#include <csignal>
#include <sys/resource.h>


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
            QCOMPARE(o["status"].toString(), QString("ok"));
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
        // One meaning everywhere: illuminance in lux, the register itself as illuminance_raw.
        QCOMPARE(o["illuminance_raw"].toInt(), 4321);
        QCOMPARE(o["illuminance"].toDouble(), 432.1);
        QVERIFY(!o.contains("lux"));
        QCOMPARE(o["range_coefficient"].toInt(), 10000);
        QCOMPARE(o["display_max"].toInt(), 65535);
        QCOMPARE(o["decimal_point"].toInt(), 1);
        QVERIFY(QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs).isValid());

        // The illuminance alone: the decimal point is asked for, to scale it.
        const Run one = cli({"read", "--port", sim.link(), "--count", "1"});
        QCOMPARE(one.exitCode, 0);
        QVERIFY2(one.out.contains("illuminance_raw") && one.out.contains("illuminance 432.1 lux"),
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
        QTest::newRow("serve address") << QStringList{"watch", "--serve", "localhost:x"} << ""
                                       << 2 << "--serve takes [ADDR:]PORT (PORT, 127.0.0.1:PORT, localhost:PORT, [::1]:PORT), not \"localhost:x\"";
        QTest::newRow("status page address") << QStringList{"watch", "--http", "70000"} << "" << 2
                                             << "--http takes [ADDR:]PORT (PORT, 127.0.0.1:PORT, localhost:PORT, [::1]:PORT), not \"70000\"";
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
        // A log on standard output begins only once there is a line to log from.
        r = cli({"watch", "--port", "/dev/qh74t20-no-such-port", "--csv", "-"});
        QCOMPARE(r.exitCode, 5);
        QCOMPARE(r.out, QString());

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

    // A link (as /dev/serial/by-id names an adapter) and the device it points at are one
    // line: whichever name one program holds it by, a second one is told it is busy.
    void oneLineWhateverItsName()
    {
        SimProcess sim({"--lux", "1234"});
        const QString device = QFileInfo(sim.link()).canonicalFilePath();
        QVERIFY(device.startsWith("/dev/"));
        for (const auto& [held, asked] : {std::pair{sim.link(), device}, std::pair{device, sim.link()}}) {
            QProcess watch;
            watch.start(QStringLiteral(QH74T20_CLI), {"watch", "--port", held, "--interval", "100"});
            QVERIFY(watch.waitForReadyRead(5000)); // a reading: it holds the line
            const Run r = cli({"read", "--port", asked});
            QCOMPARE(r.exitCode, 5);
            QVERIFY2(r.err.contains("is busy"), qPrintable(r.err));
            ::kill(watch.processId(), SIGINT);
            QVERIFY(watch.waitForFinished(5000));
        }
        // A name in the current folder is that file, not one under /dev.
        QTemporaryDir dir;
        QVERIFY(QFile::link(device, dir.filePath("sensor-line")));
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral(QH74T20_CLI), {"read", "--port", "sensor-line", "--count", "1"});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
    }

    // A write whose frame went out is never reported as lost: without a reply that
    // checks out, the sensor may hold the new value, and the user is told to read it.
    void writeWithoutAReadableReply()
    {
        SimProcess sim({"--fault", "silent"});
        const Run r = cli({"set", "range_coefficient", "12000", "--port", sim.link(), "--timeout", "100"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("the write of range_coefficient = 12000 went out to station 1, but "
                                "no reply came; the sensor may hold the new value: read it back"),
                 qPrintable(r.err));
    }

    void comEntriesMapAsInTheWindow()
    {
        SimProcess sim({"--lux", "1234"});
        qputenv("QH74T20_PORTS", "COM3=" + sim.link().toLocal8Bit());
        const Run r = cli({"read", "--port", "COM3", "--count", "1", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(0)["illuminance_raw"].toInt(), 1234);
    }

    // As fast as the line allows, and Ctrl-C ends it with a summary.
    void watchUntilInterrupted()
    {
        SimProcess sim({"--lux", "1234", "--pace"});
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"watch", "--port", sim.link(), "--interval", "0",
                                              "--json"});
        // At the line's own pace (the benchmark's to measure): readings keep coming.
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(p.readAllStandardOutput())).count(u'\n') >= 25, 30000);
        ::kill(p.processId(), SIGINT);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        const QStringList lines = (out + QString::fromUtf8(p.readAllStandardOutput())).split(u'\n', Qt::SkipEmptyParts);
        const QJsonObject last = QJsonDocument::fromJson(lines.last().toUtf8()).object();
        QCOMPARE(last["illuminance"].toDouble(), 123.4);
        const QString summary = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(summary.startsWith(QStringLiteral("watch: %1 requests, %1 replies, 0 no reply")
                                        .arg(lines.size())),
                 qPrintable(summary));
    }

    // The adapter is pulled while watching and plugged back: the watch says once why,
    // with the system's reason, opens the same name again (a link, as a by-id name is,
    // now to another pseudo-terminal), and reads on. One-shot commands end with exit 5.
    void watchOutlivesTheDevice()
    {
        SimProcess sim({"--lux", "1234", "--pace"});
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"watch", "--port", sim.link(), "--interval", "50"});
        QVERIFY(p.waitForReadyRead(5000));
        sim.command("vanish");
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(p.readAllStandardError())).contains("every station is away"), 5000);
        QVERIFY2(err.contains(QRegularExpression("the port failed: " +
                                                 QRegularExpression::escape(sim.link()) + ": \\S")),
                 qPrintable(err));
        QTest::qWait(2500); // tried again meanwhile, said once
        QCOMPARE(p.state(), QProcess::Running);
        const double cpu = cpuSecondsOf(p.processId());
        QTest::qWait(1000);
        QVERIFY2(cpuSecondsOf(p.processId()) - cpu < 0.2, "spins while the line is away");
        sim.command("return");
        p.readAllStandardOutput();
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(p.readAllStandardError())).contains("is open again"), 40000);
        QVERIFY(p.waitForReadyRead(5000)); // readings again
        QCOMPARE(err.count("the port failed"), 1);
        ::kill(p.processId(), SIGINT);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 0);

        sim.command("vanish");
        const Run r = cli({"read", "--port", sim.link()});
        QCOMPARE(r.exitCode, 5);
    }

    // A pseudo-terminal has no kernel RS-485 mode, as a USB adapter that switches by
    // itself has none: asked for it, the port opens as before and says so once, through
    // a COMn name too, and again not when the watch opens it anew.
    void kernelRs485ModeAbsentSaidOnce()
    {
        SimProcess sim({"--lux", "1234", "--pace"});
        const QString noMode = sim.link() + " has no kernel RS-485 mode (";
        const Run r = cli({"read", "--port", sim.link() + "?rs485=1", "--count", "1", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(0)["illuminance_raw"].toInt(), 1234);
        QCOMPARE(r.err.count(noMode), 1);
        qputenv("QH74T20_PORTS", "COM3=" + sim.link().toLocal8Bit());
        const Run com = cli({"read", "--port", "COM3?rs485=1", "--count", "1"});
        QCOMPARE(com.exitCode, 0);
        QCOMPARE(com.err.count(noMode), 1);
        const Run bad = cli({"read", "--port", sim.link() + "?rs485=yes"});
        QCOMPARE(bad.exitCode, 2);
        QVERIFY2(bad.err.contains("\"rs485=yes\" is no option of a serial port"), qPrintable(bad.err));
        QCOMPARE(cli({"read", "--port", sim.link() + "?rs485=0", "--count", "1"}).err, QString());

        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"watch", "--port", sim.link() + "?rs485=1", "--interval", "50"});
        QVERIFY(p.waitForReadyRead(5000));
        sim.command("vanish");
        QString err;
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(p.readAllStandardError())).contains("every station is away"), 5000);
        sim.command("return");
        QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(p.readAllStandardError())).contains("is open again"), 40000);
        p.readAllStandardOutput();
        QVERIFY(p.waitForReadyRead(5000)); // readings again
        ::kill(p.processId(), SIGINT);
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE((err + QString::fromUtf8(p.readAllStandardError())).count(noMode), 1);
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
        QVERIFY(lines[0].startsWith("time,station,start,illuminance_raw,"));
        QVERIFY(lines[0].endsWith(",decimal_point,illuminance"));
        QVERIFY(lines[3].endsWith(",1,0,1234,430,10000,0,20000,813,4065,0,65535,1,123.4"));
    }

    // The disk fills while logging: the watch says so with the system's own reason,
    // the log ends with a whole line, and the watch ends instead of going on as if the
    // readings were logged.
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
        QVERIFY2(err.startsWith("qh74t20-cli: cannot write " + path + ": File too large"),
                 qPrintable(err));
        QVERIFY2(err.contains("\nwatch: "), qPrintable(err)); // and the summary
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray logged = file.readAll();
        QVERIFY(logged.endsWith('\n'));
        for (const QByteArray& line : logged.split('\n'))
            QVERIFY(line.isEmpty() || line.count(',') == 13);

        const Run full = cli({"watch", "--port", sim.link(), "--csv", "/dev/full"});
        QCOMPARE(full.exitCode, 1);
        QCOMPARE(full.err.trimmed(),
                 QString("qh74t20-cli: cannot write /dev/full: No space left on device"));
    }

    // A log of ours is added to without a second header; anything else is kept
    // unless asked to replace it.
    void watchAddsToItsOwnLog()
    {
        SimProcess sim({"--lux", "1234"});
        QTemporaryDir dir;
        const QString path = dir.filePath("w.csv");
        const QStringList watch = {"watch", "--port", sim.link(), "--interval", "0", "--count", "2", "--csv", path};
        QCOMPARE(cli(watch).exitCode, 0);
        QCOMPARE(cli(watch).exitCode, 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.filter(QRegularExpression("^time,")).size(), 1);
        file.close();

        const QString other = dir.filePath("notes.csv");
        QFile notes(other);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("a,b\n1,2\n");
        notes.close();
        Run r = cli({"watch", "--port", sim.link(), "--count", "1", "--csv", other});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("not a reading log of ours"), qPrintable(r.err));
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QCOMPARE(notes.readAll(), QByteArray("a,b\n1,2\n"));
        notes.close();
        QCOMPARE(cli({"watch", "--port", sim.link(), "--count", "1", "--csv", other, "--force"}).exitCode, 0);
        QVERIFY(notes.open(QIODevice::ReadOnly));
        QVERIFY(notes.readAll().startsWith("time,station,start,"));
    }

    // The trace shows only bytes that crossed the line: every frame sent, retries
    // included, and every block received, rejected ones marked.
    void traceShowsOnlyRealBytes()
    {
        SimProcess sim({"--lux", "1234"});
        sim.command("fault garbage");
        Run r = cli({"read", "--port", sim.link(), "--count", "1", "--timeout", "100", "--retries", "1", "--verbose"});
        QCOMPARE(r.exitCode, 3);
        const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.filter(QRegularExpression("^> 01 03 00 00 00 01 84 0A $")).size(), 2);
        QCOMPARE(lines.filter(QRegularExpression("^< FF 00 55 01 03 02 04 D2 .* \\(rejected\\)$")).size(), 2);
        QCOMPARE(sim.query("stats", "stats").value(2), QString("2"));

        // The address change is answered from the new address: shown, as it came.
        sim.command("fault none");
        r = cli({"address", "9", "--port", sim.link(), "--verbose"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(QRegularExpression("< 09 06 0B 09 00 09 .. .. +\\(rejected\\)")), qPrintable(r.err));
    }

    // Station 0 reaches every sensor and none answers: reading it is refused before
    // anything is sent; writing to it needs --broadcast and is not read back.
    void broadcast()
    {
        SimProcess sim({"--device", "1", "--device", "2"});
        Run r = cli({"read", "--station", "0", "--port", sim.link(), "--verbose"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("station 0 is the broadcast address"), qPrintable(r.err));
        QVERIFY(!r.err.contains("> "));
        QCOMPARE(cli({"watch", "--station", "0", "--port", sim.link()}).exitCode, 2);
        r = cli({"set", "range_coefficient", "12000", "--station", "0", "--port", sim.link()});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--broadcast"), qPrintable(r.err));
        QCOMPARE(mbpoll(sim.link(), 1, 2), 10000); // nothing written

        r = cli({"set", "range_coefficient", "12000", "--station", "0", "--broadcast", "--port", sim.link(), "--verbose"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("not read back"), qPrintable(r.out));
        QVERIFY(!r.err.contains("< ")); // no reply made up
        QCOMPARE(mbpoll(sim.link(), 1, 2), 12000);
        QCOMPARE(mbpoll(sim.link(), 2, 2), 12000);
    }

    // A sensor that answers with garbage or an exception is listed, not lost.
    void scanListsWhatAnswersBadly_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("status");
        QTest::newRow("exception") << "exception" << "exception";
        QTest::newRow("garbage") << "garbage" << "garbled";
        QTest::newRow("bad crc") << "badcrc" << "garbled";
    }

    void scanListsWhatAnswersBadly()
    {
        QFETCH(QString, fault);
        QFETCH(QString, status);
        SimProcess sim({"--device", "4", "--fault", fault});
        const Run r = cli({"scan", "--port", sim.link(), "--bauds", "9600", "--to", "6", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().size(), 1);
        QCOMPARE(r.json()[0]["station"].toInt(), 4);
        QCOMPARE(r.json()[0]["status"].toString(), status);
    }

    void scanCutShortByCtrlC()
    {
        SimProcess sim;
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"scan", "--port", sim.link(), "--json"});
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(p.readAllStandardOutput())).count(u'\n') == 1, 20000);
        ::kill(p.processId(), SIGINT);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 130);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.startsWith("qh74t20-cli: scan cut short"), qPrintable(err));
        QCOMPARE((out + QString::fromUtf8(p.readAllStandardOutput())).count(u'\n'), 1); // station 1, found before
    }

    // An address another sensor answers at is not handed out: two sensors at one
    // address could not be told apart again.
    void addressAlreadyTaken()
    {
        SimProcess sim({"--device", "1", "--device", "5"});
        Run r = cli({"address", "5", "--port", sim.link()});
        QCOMPARE(r.exitCode, 4);
        QVERIFY2(r.err.contains("station 5 already answers"), qPrintable(r.err));
        QVERIFY(mbpoll(sim.link(), 1, 0) >= 0); // not moved
        QCOMPARE(cli({"address", "248", "--port", sim.link()}).exitCode, 0); // beyond what a sweep once reached
        QCOMPARE(mbpoll(sim.link(), 1, 0), -1); // mbpoll itself reaches no further than 247
        QCOMPARE(cli({"scan", "--port", sim.link(), "--bauds", "9600", "--from", "240", "--json"}).json().value(0)["station"].toInt(), 248);
        QCOMPARE(cli({"address", "5", "--station", "248", "--port", sim.link(), "--force"}).exitCode, 0);
    }

    // The offset is signed: what was written is printed as the sensor takes it.
    void signedOffset_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("printed");
        QTest::newRow("-5") << "-5" << 65531 << "offset = -5, read back";
        QTest::newRow("below -32768 wraps, as the window writes it") << "-40000" << 25536 << "offset = 25536, read back";
    }

    void signedOffset()
    {
        QFETCH(QString, value);
        QFETCH(int, raw);
        QFETCH(QString, printed);
        SimProcess sim;
        const Run r = cli({"set", "offset", value, "--port", sim.link()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), printed);
        QCOMPARE(mbpoll(sim.link(), 1, 3), raw);
    }

    // "ports" lists the entries as the window resolves them; a malformed mapping is said.
    void portsFollowTheMapping()
    {
        SimProcess sim;
        qputenv("QH74T20_PORTS", "COM3=" + sim.link().toLocal8Bit());
        Run r = cli({"ports", "--json"});
        QCOMPARE(r.exitCode, 0);
        bool listed = false;
        for (const QJsonObject& o : r.json())
            listed |= o["com"].toString() == "COM3" && o["device"].toString() == sim.link();
        QVERIFY2(listed, qPrintable(r.out));
        qputenv("QH74T20_PORTS", "COM3=" + sim.link().toLocal8Bit() + ",COM0=/dev/x,ttyUSB0");
        r = cli({"ports"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("\"COM0=/dev/x,ttyUSB0\" is not COMn=DEVICE"), qPrintable(r.err));
        qunsetenv("QH74T20_PORTS");
    }

    // The summary counts frames on the line by how each ended, in the window's terms.
    void watchCountsEveryFrame()
    {
        SimProcess sim({"--lux", "1234", "--random", "30"});
        const Run r = cli({"watch", "--port", sim.link(), "--interval", "0", "--count", "40", "--timeout", "60", "--retries", "1"});
        QCOMPARE(r.exitCode, 0);
        const QRegularExpressionMatch m =
            QRegularExpression("^watch: (\\d+) requests, (\\d+) replies, (\\d+) no reply, (\\d+) rejected",
                               QRegularExpression::MultilineOption)
                .match(r.err);
        QVERIFY2(m.hasMatch(), qPrintable(r.err));
        const int requests = m.captured(1).toInt();
        QCOMPARE(requests, m.captured(2).toInt() + m.captured(3).toInt() + m.captured(4).toInt());
        QCOMPARE(QString::number(requests), sim.query("stats", "stats").value(2)); // retries included
        QVERIFY(requests > 40);
        QCOMPARE(r.out.count(u'\n'), m.captured(2).toInt());
    }

    void helpAndVersion()
    {
        Run r = cli({"--version"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.trimmed(), QString("qh74t20-cli " QH74T20_VERSION_TEXT));
        r = cli({"--help"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.out.startsWith("Usage: qh74t20-cli "));
        for (const char* word : {"ports", "scan", "read", "watch", "set", "address", "--json",
                                 "Exit codes", "help COMMAND"})
            QVERIFY2(r.out.contains(word), word);
        // A command's own options only, both ways of asking.
        for (const QStringList& ask : {QStringList{"help", "watch"}, QStringList{"watch", "--help"}}) {
            r = cli(ask);
            QCOMPARE(r.exitCode, 0);
            QVERIFY(r.out.startsWith("Usage: qh74t20-cli watch [options]"));
            QVERIFY(r.out.contains("--csv") && r.out.contains("--interval"));
            QVERIFY(!r.out.contains("--bauds") && !r.out.contains("--broadcast"));
        }
    }

    // Messages in one style, Qt's parser's included; numbers that agree with their nouns.
    void messagesInOneStyle()
    {
        Run r = cli({"read", "--nonsense"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err.trimmed(), QString("qh74t20-cli: unknown option 'nonsense' (see qh74t20-cli --help)"));
        r = cli({"address"});
        QVERIFY2(r.err.startsWith("qh74t20-cli: address takes 1 argument "), qPrintable(r.err));
        r = cli({"watch", "--count", "0"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("--count must be 1 or more"), qPrintable(r.err));
        SimProcess sim({"--lux", "1234"});
        r = cli({"watch", "--port", sim.link(), "--count", "1"});
        QVERIFY2(r.err.startsWith("watch: 1 request, 1 reply, 0 no reply"), qPrintable(r.err));
    }

    void portsListed()
    {
        const Run r = cli({"ports", "--json"});
        QCOMPARE(r.exitCode, 0);
        for (const QJsonObject& o : r.json())
            for (const char* key : {"com", "device", "description", "manufacturer",
                                    "serial_number", "vid_pid", "by_id"})
                QVERIFY(o.contains(key));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
