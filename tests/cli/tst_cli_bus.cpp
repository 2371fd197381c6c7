// The command line on a bus of sensors, as a script runs it against the simulated
// bus, with mbpoll checking what it wrote: a watch of many stations, telling which
// sensor is covered, backup and restore, commissioning from a plan.

#include "support/clirun.h"
#include "support/simprocess.h"

#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return file.fileName();
}

QStringList reportLines(const QString& out)
{
    return out.split(u'\n', Qt::SkipEmptyParts).mid(1); // past the header
}

} // namespace

class TestCliBus : public QObject {
    Q_OBJECT
private slots:
    // Round-robin over the list; a silent station is asked less often and named in
    // the summary, which counts each station.
    void watchAList()
    {
        SimProcess sim({"--device", "1:100", "--device", "2:200", "--device", "4:400"});
        const Run r = cli({"watch", "--station", "1-2,4,9", "--port", sim.link(), "--interval", "0", "--count", "8", "--json"});
        QCOMPARE(r.exitCode, 0);
        QList<int> stations;
        for (const QJsonObject& o : r.json())
            stations << o["station"].toInt();
        QCOMPARE(stations.size(), 24);
        QCOMPARE(stations.mid(0, 3), QList<int>({1, 2, 4}));
        QCOMPARE(r.json()[1]["illuminance"].toDouble(), 20.0);
        QVERIFY2(r.err.contains("station 9: 3 requests, 0 replies, 3 no reply"), qPrintable(r.err)); // rounds 1, 3, 7
        QVERIFY2(r.err.contains("station 4: 8 requests, 8 replies"), qPrintable(r.err));
        QVERIFY(r.err.contains("\nwatch: 27 requests, 24 replies, 3 no reply"));
    }

    // A gap asked for after each reply is kept on the line.
    // Sensors that take 75 ms to start answering (110 ms in all at 9600 baud): the
    // default timeout waits for them. A shorter one gets their replies after it has
    // given up: they are counted late, never read as the answer to the next request,
    // and the summary says to raise --timeout, not that stations answer for others.
    void slowSensorsAndLateReplies_data()
    {
        QTest::addColumn<QString>("stations");
        QTest::newRow("one station") << "1";
        QTest::newRow("four stations") << "1-4";
    }

    void slowSensorsAndLateReplies()
    {
        QFETCH(QString, stations);
        SimProcess sim({"--pace", "--device", "1:100~75", "--device", "2:200~75", "--device",
                        "3:300~75", "--device", "4:400~75"});
        const double lineMs = (8 + 25) * 10 * 1000.0 / 9600; // the request and its reply
        const int count = stations == "1" ? 12 : 5;
        Run r = cli({"watch", "--port", sim.link(), "--station", stations, "--interval", "0",
                     "--count", QString::number(count), "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().size(), count * (stations == "1" ? 1 : 4));
        QVERIFY2(!r.err.contains("late"), qPrintable(r.err));
        r = cli({"watch", "--port", sim.link(), "--station", stations, "--interval", "0",
                 "--count", QString::number(count), "--json", "--timeout", "60"});
        for (const QJsonObject& o : r.json())
            QVERIFY2(o["response_ms"].toDouble() >= lineMs, qPrintable(r.out));
        QVERIFY2(r.err.contains(QRegularExpression("came after the timeout of 60 ms.*raise --timeout")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains("other station or function"), qPrintable(r.err));
    }

    void gapAfterEachReply()
    {
        SimProcess sim({"--device", "1", "--device", "2"});
        QCOMPARE(cli({"watch", "--station", "1-2", "--port", sim.link(), "--interval", "0", "--count", "10", "--gap", "30"}).exitCode, 0);
        const double median = sim.query("timing", "timing").value(6).toDouble();
        QVERIFY2(median >= 30, qPrintable(QString::number(median)));
    }

    void malformedListsSendNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("watch") << QStringList{"watch", "--station", "1-5,x"} << "\"x\" in the station list is neither";
        QTest::newRow("identify") << QStringList{"identify", "--station", "3-1"} << "the range \"3-1\" in the station list runs backwards";
        QTest::newRow("beyond 250") << QStringList{"watch", "--station", "250-251"} << "out of range; addresses are 1-250";
        QTest::newRow("twice") << QStringList{"watch", "--station", "1-3,2"} << "station 2 is listed more than once";
    }

    void malformedListsSendNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        SimProcess sim;
        const Run r = cli(args + QStringList{"--port", sim.link()});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(sim.query("stats", "stats").value(2), QString("0"));
    }

    // A hand over one sensor: its illuminance falls to a fraction; identify names it.
    void identifyTheCoveredSensor()
    {
        SimProcess sim({"--device", "3:5000", "--device", "7:5200", "--device", "8:4800", "--pace"});
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"identify", "--station", "3,7-8", "--port", sim.link(), "--json"});
        QTest::qWait(1500); // readings enough for a mean
        sim.command("lux 7 900");
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        QCOMPARE(o["station"].toInt(), 7);
        QCOMPARE(o["illuminance"].toDouble(), 90.0);

        const Run none = cli({"identify", "--station", "3,7-8", "--port", sim.link(), "--for", "2"});
        QCOMPARE(none.exitCode, 3);
        QVERIFY2(none.err.contains("no sensor was covered within 2 s"), qPrintable(none.err));
    }

    // The lights go off: every sensor falls at once, and none is named as the one a hand
    // covers. Stations that never answer are said to be silent, not uncovered.
    void identifyNamesNoSensorWhenAllFall()
    {
        SimProcess sim({"--device", "3:5000", "--device", "7:5200", "--device", "8:4800", "--pace"});
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"identify", "--station", "3,7-8", "--port", sim.link()});
        QTest::qWait(1500);
        for (const char* off : {"lux 3 300", "lux 7 300", "lux 8 300"})
            sim.command(off);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 4);
        QVERIFY(p.readAllStandardOutput().isEmpty());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(err.contains("several fell at once (stations 3, 7, 8)"), qPrintable(err));

        const Run silent = cli({"identify", "--station", "20-21", "--port", sim.link(), "--for", "2", "--timeout", "50"});
        QCOMPARE(silent.exitCode, 3);
        QVERIFY2(silent.err.contains("no station answers at 9600 baud"), qPrintable(silent.err));
    }

    // A backup of one sensor restored onto another: what differs is written and read
    // back, and mbpoll sees it there.
    void backupAndRestore()
    {
        SimProcess sim({"--device", "2", "--device", "5"});
        QTemporaryDir dir;
        QCOMPARE(cli({"set", "range_coefficient", "12345", "--station", "2", "--port", sim.link()}).exitCode, 0);
        QCOMPARE(cli({"set", "offset", "-7", "--station", "2", "--port", sim.link()}).exitCode, 0);
        const QString backup = dir.filePath("s2.json");
        Run r = cli({"backup", "--station", "2", "--port", sim.link(), "--out", backup});
        QCOMPARE(r.exitCode, 0);
        QFile file(backup);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        for (const char* key : {"time", "port", "baud", "station", "tool"})
            QVERIFY2(doc.contains(key), key);
        QCOMPARE(doc["registers"].toObject().size(), 10);
        QCOMPARE(doc["registers"].toObject()["offset"].toInt(), -7);

        r = cli({"restore", backup, "--station", "5", "--port", sim.link(), "--dry-run"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("range_coefficient: 10000 -> 12345\noffset: 0 -> -7\n"));
        QCOMPARE(mbpoll(sim.link(), 5, 2), 10000); // nothing written
        r = cli({"restore", backup, "--station", "5", "--port", sim.link()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("range_coefficient = 12345, read back\noffset = -7, read back\n"));
        QCOMPARE(mbpoll(sim.link(), 5, 2), 12345);
        QCOMPARE(mbpoll(sim.link(), 5, 3), 65536 - 7);
        // Again: nothing differs, and that is said.
        r = cli({"restore", backup, "--station", "5", "--port", sim.link()});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QString("nothing to change: station 5 already holds the backup's parameters\n"));
    }

    // A disk that fills up: a backup that cannot be written whole leaves the one before
    // it in place, and a report that cannot be begun says so.
    void fullDiskKeepsWhatWasThere()
    {
        SimProcess sim({"--device", "2"});
        QTemporaryDir dir;
        const QString backup = dir.filePath("s2.json");
        QCOMPARE(cli({"backup", "--station", "2", "--port", sim.link(), "--out", backup}).exitCode, 0);
        QFile before(backup);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray kept = before.readAll();
        before.close();
        QProcess p;
        p.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{200, 200}; // the port's lock, not the backup
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        p.start(QStringLiteral(QH74T20_CLI), {"backup", "--station", "2", "--port", sim.link(), "--out", backup});
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("cannot write " + backup));
        QVERIFY(before.open(QIODevice::ReadOnly));
        QCOMPARE(before.readAll(), kept);

        const QString plan = writeFile(dir, "plan.csv", "station,new_station\n2,3\n");
        const Run c = cli({"commission", plan, "--report", "/dev/full", "--port", sim.link()});
        QCOMPARE(c.exitCode, 1);
        QVERIFY2(c.err.contains("cannot write the report: No space left on device"), qPrintable(c.err));
        QCOMPARE(sim.query("stats", "stats").value(2), QString("2")); // the two backups only
    }

    // A file that is no backup, or holds a value the window would refuse: nothing written.
    void restoreRefusesWhole_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("message");
        const QByteArray good = R"({"format":"qh74t20-backup","format_version":1,"station":1,"baud":9600,"registers":{"range_coefficient":11111,"offset":0,"unused":20000,"da_min":813,"da_max":4065,"display_min":0,"display_max":65535,"decimal_point":1}})";
        QTest::newRow("not json") << QByteArray("station,offset\n1,2\n") << "not a backup";
        QTest::newRow("another format") << QByteArray(good).replace("qh74t20-backup", "other") << "not a backup";
        QTest::newRow("a value the window refuses") << QByteArray(good).replace("\"display_max\":65535", "\"display_max\":70000") << "display_max = 70000: the value is out of range";
        QTest::newRow("a register missing") << QByteArray(good).replace("\"unused\":20000,", "") << "unused is missing";
        QTest::newRow("a later format") << QByteArray(good).replace("\"format_version\":1", "\"format_version\":2") << "a backup of format version 2; this tool reads version 1";
        QTest::newRow("a register it does not have") << QByteArray(good).replace("\"offset\":0", "\"offset\":0,\"gain\":3") << "gain is not a register";
    }

    void restoreRefusesWhole()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, message);
        SimProcess sim;
        QTemporaryDir dir;
        const Run r = cli({"restore", writeFile(dir, "b.json", document), "--port", sim.link()});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message) && r.err.contains("nothing was written"), qPrintable(r.err));
        QCOMPARE(sim.query("stats", "stats").value(2), QString("0"));
    }

    // Three sensors, each shipped at address 1, connected one at a time: each gets its
    // parameters and then its address; mbpoll sees them there.
    void commissionSensorsShippedAtOneAddress()
    {
        SimProcess sim({"--device", "1", "--device", "1", "--device", "1"});
        sim.command("unplug 1");
        sim.command("unplug 1");
        QTemporaryDir dir;
        const QString plan = writeFile(dir, "plan.csv",
                                       "station,new_station,range_coefficient,display_max\n"
                                       "1,11,12000,20000\n"
                                       "1,12,13000,\n"
                                       "1,13,,30000\n");
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"commission", plan, "--pause", "--port", sim.link(), "--timeout", "100"});
        QString prompts;
        for (int row = 0; row < 3; ++row) {
            QTRY_VERIFY_WITH_TIMEOUT((prompts += QString::fromUtf8(p.readAllStandardError())).count("press Enter") == row + 1, 10000);
            if (row > 0)
                sim.command("plug 1"); // the next sensor connected
            p.write("\n");
        }
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList report = reportLines(QString::fromUtf8(p.readAllStandardOutput()));
        QCOMPARE(report, QStringList({"2,1,11,done,find=found;range_coefficient=written;display_max=written;move=done",
                                      "3,1,12,done,find=found;range_coefficient=written;move=done",
                                      "4,1,13,done,find=found;display_max=written;move=done"}));
        QCOMPARE(mbpoll(sim.link(), 11, 2), 12000);
        QCOMPARE(mbpoll(sim.link(), 11, 8), 20000);
        QCOMPARE(mbpoll(sim.link(), 12, 2), 13000);
        QCOMPARE(mbpoll(sim.link(), 13, 8), 30000);
        QCOMPARE(mbpoll(sim.link(), 1, 0), -1);
    }

    // A plan with a bad row is refused whole: nothing is sent.
    void badPlanRefusedWhole_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown column") << QByteArray("station,new_station,gain\n1,2,3\n") << "line 1, column 3: unknown column \"gain\"";
        QTest::newRow("value refused") << QByteArray("station,display_max\n1,5\n2,70000\n") << "line 3, column display_max: the value is out of range";
        QTest::newRow("new station twice") << QByteArray("station,new_station\n1,5\n2,5\n") << "line 3, column new_station: station 5 is given to two sensors";
        QTest::newRow("station out of range") << QByteArray("station,new_station\n1,5\n251,6\n") << "line 3, column station: \"251\" is not an address from 1 to 250";
        QTest::newRow("no station column") << QByteArray("new_station\n5\n") << "no station column";
        QTest::newRow("one sensor moved twice") << QByteArray("station,new_station,range_coefficient\n1,2,12000\n2,3,15000\n")
                                                << "line 3, column station: station 2 is the new station of line 2";
    }

    void badPlanRefusedWhole()
    {
        QFETCH(QByteArray, plan);
        QFETCH(QString, message);
        SimProcess sim({"--device", "1", "--device", "2"});
        QTemporaryDir dir;
        const Run r = cli({"commission", writeFile(dir, "plan.csv", plan), "--port", sim.link()});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message) && r.err.contains("nothing was written"), qPrintable(r.err));
        QCOMPARE(sim.query("stats", "stats").value(2), QString("0"));
    }

    // The sensor goes away in the middle of its row: the report says which steps were
    // done; the same plan run again finishes it without redoing what was done.
    void interruptedPlanFinishedOnTheNextRun()
    {
        SimProcess sim({"--device", "1", "--device", "2"});
        QTemporaryDir dir;
        const QString plan = writeFile(dir, "plan.csv",
                                       "station,new_station,range_coefficient,display_max\n"
                                       "1,21,12000,20000\n"
                                       "2,22,14000,24000\n");
        sim.command("unplug 2 after 4"); // found, range_coefficient checked, written and read back
        const QString report = dir.filePath("report.csv");
        Run r = cli({"commission", plan, "--port", sim.link(), "--report", report, "--timeout", "100"});
        QCOMPARE(r.exitCode, 3);
        QFile file(report);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(reportLines(QString::fromUtf8(file.readAll())),
                 QStringList({"2,1,21,done,find=found;range_coefficient=written;display_max=written;move=done",
                              "3,2,22,no reply,find=found;range_coefficient=written;display_max=no reply"}));
        file.close();
        QCOMPARE(mbpoll(sim.link(), 2, 2), -1); // gone
        sim.command("plug 2");
        QCOMPARE(mbpoll(sim.link(), 2, 2), 14000); // what was written stays written

        r = cli({"commission", plan, "--port", sim.link(), "--json", "--timeout", "100"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json()[0]["steps"].toString(), QString("find=moved earlier;range_coefficient=unchanged;display_max=unchanged"));
        QCOMPARE(r.json()[1]["steps"].toString(), QString("find=found;range_coefficient=unchanged;display_max=written;move=done"));
        QCOMPARE(mbpoll(sim.link(), 22, 8), 24000);
        QCOMPARE(mbpoll(sim.link(), 21, 2), 12000);
    }

    // A station that answers, but not with a reading, is reported as what it said: the
    // one classification of every command.
    void commissionSaysHowAStationFailed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("exception") << "exception" << "refused (exception 4)" << 1;
        QTest::newRow("garbage") << "garbage" << "garbled" << 3;
        QTest::newRow("silence") << "silent" << "no reply" << 3;
    }

    void commissionSaysHowAStationFailed()
    {
        QFETCH(QString, fault);
        QFETCH(QString, how);
        QFETCH(int, exitCode);
        SimProcess sim({"--device", "1", "--fault", fault});
        QTemporaryDir dir;
        const Run r = cli({"commission", writeFile(dir, "plan.csv", "station,new_station\n1,5\n"),
                           "--port", sim.link(), "--timeout", "100"});
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(reportLines(r.out), QStringList({QStringLiteral("2,1,5,%1,find=%1").arg(how)}));
    }

    // Input that closes while the plan waits for Enter (a dropped ssh session) stops it:
    // the rows not done are reported stopped, and the exit says it was cut short.
    void commissionInputClosed()
    {
        SimProcess sim({"--device", "1", "--device", "2"});
        QTemporaryDir dir;
        const QString plan = writeFile(dir, "plan.csv", "station,new_station\n1,41\n2,42\n");
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"commission", plan, "--pause", "--port", sim.link(), "--timeout", "100"});
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 130);
        QCOMPARE(reportLines(QString::fromUtf8(p.readAllStandardOutput())),
                 QStringList({"2,1,41,stopped,", "3,2,42,stopped,"}));
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("standard input closed"));
        QCOMPARE(sim.query("stats", "stats").value(2), QString("0"));
    }

    // Sensors that all ship at 1, the third one missing: the run stops at it. Once it is
    // connected, --resume with the report finishes the plan: the rows done are checked
    // where they left their sensors and skipped.
    void commissionResumed()
    {
        SimProcess sim({"--device", "1", "--device", "1", "--device", "1"});
        sim.command("unplug 1");
        sim.command("unplug 1");
        QTemporaryDir dir;
        const QString plan = writeFile(dir, "plan.csv",
                                       "station,new_station,range_coefficient\n"
                                       "1,11,12000\n1,12,13000\n1,13,14000\n");
        const QString report = dir.filePath("report.csv");
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"commission", plan, "--pause", "--report", report,
                                              "--port", sim.link(), "--timeout", "100"});
        QString err;
        for (int row = 0; row < 3; ++row) {
            QTRY_VERIFY_WITH_TIMEOUT((err += QString::fromUtf8(p.readAllStandardError())).count("press Enter") == row + 1, 10000);
            if (row == 1)
                sim.command("plug 1"); // the second; the third stays away
            p.write("\n");
        }
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 3);
        err += QString::fromUtf8(p.readAllStandardError());
        // Each row's result on the terminal, before the next prompt.
        QVERIFY2(err.indexOf("line 2: done") < err.indexOf("line 3: connect"), qPrintable(err));
        QVERIFY2(err.contains("line 4: no reply"), qPrintable(err));

        sim.command("plug 1");
        const Run r = cli({"commission", plan, "--resume", report, "--port", sim.link(), "--timeout", "100"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(reportLines(r.out), QStringList({"2,1,11,done,resume=done earlier",
                                                  "3,1,12,done,resume=done earlier",
                                                  "4,1,13,done,find=found;range_coefficient=written;move=done"}));
        QCOMPARE(mbpoll(sim.link(), 13, 2), 14000);
        QCOMPARE(mbpoll(sim.link(), 11, 2), 12000);

        // A report of another plan is refused before anything is sent.
        const QString other = writeFile(dir, "other.csv", "station,new_station\n7,8\n");
        const Run refused = cli({"commission", other, "--resume", report, "--port", sim.link()});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY2(refused.err.contains("is not a report of this plan"), qPrintable(refused.err));
    }

    // Ctrl-C finishes the step under way and writes the report.
    void commissionCutShort()
    {
        SimProcess sim({"--device", "1", "--device", "2", "--pace"});
        QTemporaryDir dir;
        const QString plan = writeFile(dir, "plan.csv", "station,new_station\n1,31\n2,32\n");
        QProcess p;
        p.start(QStringLiteral(QH74T20_CLI), {"commission", plan, "--pause", "--port", sim.link(), "--timeout", "100"});
        p.write("\n");
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(p.readAllStandardOutput())).contains("move=done"), 10000);
        ::kill(p.processId(), SIGINT);
        p.write("\n");
        QVERIFY(p.waitForFinished(5000));
        QCOMPARE(p.exitCode(), 130);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains("commission cut short by Ctrl-C"));
        QVERIFY(mbpoll(sim.link(), 2, 0) >= 0); // the second row was not begun
    }
};

QTEST_GUILESS_MAIN(TestCliBus)
#include "tst_cli_bus.moc"
