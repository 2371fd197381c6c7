// The watch's own parts, in process: its configuration as one value, compared on a
// reload, and its summary as a pure function of what it counted.

#include "service/summary.h"
#include "cli/watchoptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Gives the options of one watch command as the settings they lead to. The program name and the
// subcommand go in front because parseArgs takes a whole command line. Options that do not parse
// end the run through qFatal, with the parser's own text, since no test here could go on without a
// configuration.
WatchConfig configOf(const QStringList& args)
{
    const ParsedArgs parsed = parseArgs(QStringList{"qh74t20-cli", "watch"} + args);
    if (!parsed.args)
        qFatal("%s", qPrintable(parsed.text));
    // watchConfig answers with a variant; std::get throws if it holds something other than a
    // WatchConfig, so a refused configuration cannot pass as an empty one.
    return std::get<WatchConfig>(watchConfig(*parsed.args));
}

} // namespace

class TestWatchParts : public QObject {
    Q_OBJECT
private slots:
    // A reload is a comparison of two values: what changed, and only that.
    void configurationsCompared()
    {
        const QStringList base = {"--port", "/dev/ttyUSB0", "--station", "1-3", "--mqtt", "mqtt://broker",
                                  "--http", "9184"};
        QVERIFY(configOf(base) == configOf(base));
        QVERIFY(configOf(base).mqtt != configOf(base + QStringList{"--mqtt-qos", "2"}).mqtt);
        QVERIFY(configOf(base).http != configOf(base + QStringList{"--http", "0.0.0.0:9184"}).http);
        QVERIFY(configOf(base).http == configOf(base + QStringList{"--http", "127.0.0.1:9184"}).http);
        QVERIFY(configOf(base).bus != configOf(base + QStringList{"--station", "1-4"}).bus);
        // The same change of stations that shows in bus must leave mqtt equal; each part is
        // compared apart from the others.
        QVERIFY(configOf(base).mqtt == configOf(base + QStringList{"--station", "1-4"}).mqtt);
        QVERIFY(configOf(base).log != configOf(base + QStringList{"--csv-dir", "/var/lib/x"}).log);
    }

    // A DTU's registration is the port's, never in the bus's MQTT name.
    void theRegistrationStaysInThePort()
    {
        const WatchConfig c = configOf({"--port", "listen://0.0.0.0:9000", "--dtu-id", "S3CRET", "--mqtt", "mqtt://b"});
        QCOMPARE(c.port.dtuId, QString("S3CRET"));
        // text() masks the id, while dtuId above keeps it as given. The MQTT id below comes from
        // host and port alone, with the colon turned into an underscore.
        QCOMPARE(c.port.text(), QString("listen://0.0.0.0:9000?dtu-id=***"));
        QCOMPARE(c.mqtt->id, QString("0.0.0.0_9000"));
    }

    // The judge's settings as the options give them, each limit with its stations.
    void judgeSettings()
    {
        WatchConfig c = configOf({"--port", "/dev/ttyUSB0"});
        QCOMPARE(c.judge.frozenAfterS, qint64(3600));
        QVERIFY(c.judge.alarms.isEmpty());
        QTemporaryDir dir;
        QFile conf(dir.filePath("site.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("alarm-webhook = dingtalk https://oapi.dingtalk.com/robot/send?access_token=t secret=SEC1\n");
        // Closing flushes the buffered line to disk before configOf reads the file by its name.
        conf.close();
        conf.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        c = configOf({"--port", "/dev/ttyUSB0", "--frozen-after", "2h", "--alarm", "1-3:high=100,delay=5m",
                      "--alarm", "low=10,deadband=2,delay=90s,from=22:00,to=06:00", "--config", conf.fileName()});
        QCOMPARE(c.judge.frozenAfterS, qint64(7200));
        QCOMPARE(c.judge.alarms.size(), 2);
        // "1-3:" in front of the limits is spread out to the stations 1, 2 and 3. The second alarm
        // has no such prefix, and its list stays empty. Durations are kept in seconds: 5m is 300.
        QCOMPARE(c.judge.alarms[0].stations, QList<int>({1, 2, 3}));
        QCOMPARE(c.judge.alarms[0].limits.high, 100.0);
        QCOMPARE(c.judge.alarms[0].limits.delayS, qint64(300));
        QVERIFY(c.judge.alarms[1].stations.isEmpty());
        // from=22:00 to=06:00 runs across midnight, so 23:00 lies inside it and 12:00 outside.
        QVERIFY(c.judge.alarms[1].limits.holdsAt(QTime(23, 0)) && !c.judge.alarms[1].limits.holdsAt(QTime(12, 0)));
        QCOMPARE(c.webhooks.size(), 1);
        QCOMPARE(c.webhooks.first().kind, WebhookTarget::Kind::DingTalk);
        QCOMPARE(c.webhooks.first().url, QUrl("https://oapi.dingtalk.com/robot/send?access_token=t"));
        QCOMPARE(c.webhooks.first().secret, QString("SEC1"));
    }

    void summary()
    {
        // SummaryFacts points to these figures and does not copy them, so both must outlive the
        // last call of summaryLines. One sample of 44 ms makes the mean and the p95 the same; the
        // silent station has no sample, and its times print as "-".
        StationFigures one;
        one.requests = 12;
        one.replies = 12;
        one.times.add(44);
        StationFigures silent;
        silent.requests = 3;
        silent.noReply = 3;
        silent.late = 1;
        SummaryFacts facts;
        facts.stations = {{1, &one, "answering"}, {9, &silent, "never answered: no reply"}};
        facts.timeoutMs = 162;
        facts.logLinesLost = 1;
        // The outcomes left out of this map are printed as 0, and the total is the sum of those
        // present: 5 + 2 = 7.
        facts.served = SummaryFacts::Served{{{BusServer::Outcome::Reply, 5}, {BusServer::Outcome::NoReply, 2}}, 3.5};
        QCOMPARE(summaryLines(facts),
                 QStringList({"station 1: 12 requests, 12 replies, 0 no reply, 0 rejected; response ms mean 44.0, "
                              "p95 44.0; answering",
                              "station 9: 3 requests, 0 replies, 3 no reply, 0 rejected, 1 late; response ms mean -, "
                              "p95 -; never answered: no reply",
                              "watch: 15 requests, 12 replies, 3 no reply, 0 rejected, 1 late; response ms mean 44.0, "
                              "p95 44.0; timeout 162 ms",
                              "watch: 1 reply came after the timeout of 162 ms; the sensors take longer to answer: "
                              "raise --timeout",
                              "log: 1 line not written",
                              "serve: 7 requests answered: 5 from the line, 0 from the cache, 0 exceptions, 2 no "
                              "reply, 0 line away, 0 busy, 0 refused; waited for the line within 3.5 ms (p99)"}));
        // A station watched alone: only the line for all.
        facts.stations = {{1, &one, "answering"}};
        // With no lost lines, no served figures and no late reply at station 1, the log, serve and
        // timeout lines all drop out.
        facts.logLinesLost = 0;
        facts.served.reset();
        QCOMPARE(summaryLines(facts).size(), 1);
    }
};

// Runs the tests under a QCoreApplication, so they need no display.
QTEST_GUILESS_MAIN(TestWatchParts)
#include "tst_watchparts.moc"
