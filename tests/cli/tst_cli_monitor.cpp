// Readings into the site's monitoring: the command line's watch publishing to a real
// mosquitto broker (checked with mosquitto_sub), serving Prometheus metrics (checked
// with promtool), and reading its configuration from a file.

#include "support/broker.h"
#include "support/clirun.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <csignal>

namespace {

// The readings' times the subscriber has heard so far, each once, in the order heard.
QStringList onceEach(Subscriber& sub)
{
    QStringList times;
    for (const QString& m : sub.messages()) {
        const QString time = payloadOf(m)["time"].toString();
        if (!times.contains(time))
            times << time;
    }
    return times;
}

} // namespace

class TestCliMonitor : public QObject {
    Q_OBJECT
private slots:
    // Each reading on its station's state topic as --json prints it; the bus online,
    // retained; a silent station offline after three misses; Home Assistant told of
    // each station as an illuminance sensor; and a clean end says offline.
    void readingsStatusAndDiscovery()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321"});
        Broker broker;
        Subscriber sub(broker);
        const Run r = cli({"watch", "--station", "1-2,5", "--port", sim.link(), "--interval", "20", "--count", "8",
                           "--timeout", "50", "--mqtt", broker.url(), "--mqtt-id", "bus1", "--ha-discovery"});
        QCOMPARE(r.exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(sub.on("qh74t20/bus1/1/state").size(), 8, 5000);
        const QStringList states = sub.on("qh74t20/bus1/1/state");
        const QJsonObject first = payloadOf(states.first());
        QCOMPARE(first["station"].toInt(), 1);
        QCOMPARE(first["illuminance"].toDouble(), 123.4);
        QCOMPARE(first["illuminance_raw"].toInt(), 1234);
        QCOMPARE(sub.on("qh74t20/bus1/2/state").size(), 8);
        QCOMPARE(sub.on("qh74t20/bus1/status"), QStringList({"0 qh74t20/bus1/status online", "0 qh74t20/bus1/status offline"}));
        QCOMPARE(sub.on("qh74t20/bus1/5/status").value(0).section(u' ', 2), QString("offline"));
        QCOMPARE(sub.on("qh74t20/bus1/1/status").value(0).section(u' ', 2), QString("online"));
        QVERIFY2(r.err.contains("mqtt: connected to " + broker.url()), qPrintable(r.err));
        // A reading made before the connection was up waits for it: queued, never lost.
        QVERIFY2(QRegularExpression("mqtt: 16 published, \\d+ queued, 0 dropped, 0 unsent").match(r.err).hasMatch(),
                 qPrintable(r.err));

        const QStringList held = retained(broker);
        QVERIFY(held.contains("1 qh74t20/bus1/status offline"));
        QVERIFY(held.contains("1 qh74t20/bus1/5/status offline"));
        QString config;
        for (const QString& m : held)
            if (m.startsWith("1 homeassistant/sensor/qh74t20_bus1/station_2/config "))
                config = m;
        QVERIFY2(!config.isEmpty(), qPrintable(held.join('\n')));
        const QJsonObject c = payloadOf(config);
        QCOMPARE(c["device_class"].toString(), QString("illuminance"));
        QCOMPARE(c["state_class"].toString(), QString("measurement"));
        QCOMPARE(c["unit_of_measurement"].toString(), QString("lx"));
        QCOMPARE(c["state_topic"].toString(), QString("qh74t20/bus1/2/state"));
        QCOMPARE(c["unique_id"].toString(), QString("qh74t20_bus1_station_2_illuminance"));
        QCOMPARE(c["availability"].toArray().size(), 2);
        QCOMPARE(c["device"].toObject()["identifiers"].toArray().first().toString(), QString("qh74t20_bus1"));
    }

    // Killed, the watch cannot say goodbye: the broker says it for it.
    void lastWillWhenKilled()
    {
        SimProcess sim;
        Broker broker;
        Subscriber sub(broker, "qh74t20/+/status");
        Watch w({"--port", sim.link(), "--mqtt", broker.url(), "--mqtt-id", "gw"});
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages().value(0), QString("0 qh74t20/gw/status online"), 5000);
        w.process.kill();
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages().value(1), QString("0 qh74t20/gw/status offline"), 5000);
    }

    // The broker goes away and comes back: the watch goes on reading and logging, and
    // every reading made meanwhile arrives afterwards, in order, behind the one that was
    // on its way when the broker went (under load it used to come last).
    void brokerAwayAndBack()
    {
        SimProcess sim({"--lux", "1234"});
        Broker broker;
        Subscriber sub(broker, "qh74t20/+/1/state", true);
        QTemporaryDir dir;
        const QString csv = dir.filePath("log.csv");
        Watch w({"--port", sim.link(), "--interval", "100", "--csv", csv, "--mqtt", broker.url(), "--mqtt-id", "gw"});
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: connected"), 5000);
        QTest::qWait(500);
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: lost " + broker.url()), 5000);
        QTest::qWait(2000);
        broker.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().count("mqtt: connected") == 2, 10000);
        QTest::qWait(500);
        const QString err = w.interrupt();
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList logged;
        for (const QByteArray& line : file.readAll().split('\n').mid(1))
            if (!line.isEmpty())
                logged << QString::fromUtf8(line.split(',').first());
        QVERIFY2(logged.size() > 25, qPrintable(QString::number(logged.size())));
        // At least once, as QoS 1 promises: a reading on its way when the broker went may
        // come twice; none is missing, none out of order (the subscriber back and given
        // what waited for it).
        QTRY_COMPARE_WITH_TIMEOUT(onceEach(sub), logged, 5000);
        QVERIFY2(err.contains(QStringLiteral("mqtt: %1 published").arg(logged.size())), qPrintable(err));
    }

    // No broker when the watch starts: it says so, reads on, and publishes what it read
    // once the broker comes.
    void brokerNotThereAtStart()
    {
        SimProcess sim({"--lux", "1234"});
        Broker broker;
        Subscriber sub(broker, "qh74t20/+/1/state", true);
        broker.stop();
        Watch w({"--port", sim.link(), "--interval", "100", "--mqtt", broker.url(), "--mqtt-id", "gw", "--json"});
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: no connection to " + broker.url() + " yet"), 6000);
        broker.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: connected"), 10000);
        QTest::qWait(300);
        const QString err = w.interrupt();
        QStringList printed;
        for (const QByteArray& line : w.process.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                printed << QJsonDocument::fromJson(line).object()["time"].toString();
        QVERIFY2(printed.size() > 25, qPrintable(err));
        QTRY_COMPARE_WITH_TIMEOUT(onceEach(sub), printed, 5000);
    }

    // Past the bound, the oldest readings that waited are dropped, and counted.
    void boundedWhileAway()
    {
        SimProcess sim({"--lux", "1234"});
        Broker broker;
        Subscriber sub(broker, "qh74t20/+/1/state", true);
        QTemporaryDir dir;
        const QString csv = dir.filePath("log.csv");
        Watch w({"--port", sim.link(), "--interval", "100", "--csv", csv, "--mqtt", broker.url(), "--mqtt-id", "gw", "--mqtt-queue", "5"});
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: connected"), 5000);
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: lost"), 5000);
        QTest::qWait(2000);
        broker.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().count("mqtt: connected") == 2, 10000);
        const QString err = w.interrupt();
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qsizetype logged = file.readAll().count('\n') - 1;
        const QRegularExpressionMatch m = QRegularExpression("(\\d+) dropped").match(err);
        QVERIFY2(m.hasMatch(), qPrintable(err));
        const int dropped = m.captured(1).toInt();
        QVERIFY2(dropped >= 10, qPrintable(err));
        QTRY_COMPARE_WITH_TIMEOUT(onceEach(sub).size() + dropped, logged, 5000);
    }

    // Over TLS the broker is checked against the CA given; one the system does not
    // trust is not talked to, and the readings wait.
    void overTls()
    {
        QTemporaryDir dir;
        auto run = [&](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(dir.path());
            p.start("openssl", args);
            p.waitForFinished(30000);
            return p.exitCode() == 0;
        };
        writeFile(dir, "san.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
        QVERIFY(run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-subj", "/CN=qh74t20 test CA", "-days", "2"}));
        QVERIFY(run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=localhost"}));
        QVERIFY(run({"x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "san.ext"}));
        Broker broker({"cafile " + dir.filePath("ca.crt"), "certfile " + dir.filePath("server.crt"), "keyfile " + dir.filePath("server.key")});
        SimProcess sim({"--lux", "1234"});
        const QString url = QStringLiteral("mqtts://localhost:%1").arg(broker.port());
        Run r = cli({"watch", "--port", sim.link(), "--count", "3", "--interval", "200", "--mqtt", url, "--mqtt-cafile", dir.filePath("ca.crt")});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("mqtt: connected to " + url) && r.err.contains("mqtt: 3 published"), qPrintable(r.err));
        r = cli({"watch", "--port", sim.link(), "--count", "3", "--interval", "200", "--mqtt", url});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(!r.err.contains("mqtt: connected") && r.err.contains("mqtt: 0 published, 3 queued, 0 dropped, 3 unsent"), qPrintable(r.err));
    }

    void metricsForPrometheus()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321"});
        const int port = freePort();
        Watch w({"--station", "1-2", "--port", sim.link(), "--interval", "50", "--prometheus", QString::number(port)});
        QString metrics;
        QTRY_VERIFY_WITH_TIMEOUT((metrics = httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port))).contains("qh74t20_replies_total"), 5000);
        QTest::qWait(500);
        metrics = httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
        for (const char* name : {"qh74t20_illuminance_lux{", "qh74t20_register{", "qh74t20_requests_total{",
                                 "qh74t20_no_replies_total{", "qh74t20_rejected_replies_total{",
                                 "qh74t20_response_seconds_bucket{", "qh74t20_last_reading_timestamp_seconds{"})
            QVERIFY2(metrics.contains(name), name);
        const QString lux = QStringLiteral("qh74t20_illuminance_lux{port=\"%1\",station=\"2\"} 432.1").arg(sim.link());
        QVERIFY2(metrics.contains(lux), qPrintable(metrics));
        QProcess promtool;
        promtool.start("promtool", {"check", "metrics"});
        promtool.write(metrics.toUtf8());
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(10000));
        QVERIFY2(promtool.exitCode() == 0, qPrintable(QString::fromUtf8(promtool.readAllStandardOutput() + promtool.readAllStandardError())));
        w.interrupt();
    }

    // Only what the sensors said: no illuminance for a station before its first reading
    // (never a dark 0), NaN while it is unknown or the station is away, and qh74t20_up
    // to alert on.
    void metricsSayOnlyWhatWasRead()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321"});
        sim.command("set 9 9 1"); // a decimal point the sensor does not have
        const int port = freePort();
        Watch w({"--station", "1-2,5", "--port", sim.link(), "--interval", "50", "--timeout", "50",
                 "--prometheus", QString::number(port)});
        const QString url = QStringLiteral("http://127.0.0.1:%1/metrics").arg(port);
        auto sample = [&](const QString& metrics, const char* name, int station) {
            const QRegularExpression line(QStringLiteral("^%1\\{port=\"[^\"]*\",station=\"%2\"\\} (\\S+)$")
                                              .arg(name).arg(station),
                                          QRegularExpression::MultilineOption);
            const QRegularExpressionMatch m = line.match(metrics);
            return m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("none");
        };
        QString metrics;
        QTRY_VERIFY_WITH_TIMEOUT(sample(metrics = httpGet(url), "qh74t20_up", 5) == "0" &&
                                     sample(metrics, "qh74t20_up", 2) == "1",
                                 5000);
        QCOMPARE(sample(metrics, "qh74t20_illuminance_lux", 5), QString("none"));
        QCOMPARE(sample(metrics, "qh74t20_last_reading_timestamp_seconds", 5), QString("none"));
        QCOMPARE(sample(metrics, "qh74t20_illuminance_lux", 1), QString("nan"));
        QCOMPARE(sample(metrics, "qh74t20_illuminance_lux", 2), QString("432.1"));
        QVERIFY2(promtoolSays(metrics).isEmpty(), qPrintable(promtoolSays(metrics)));
        // Away: its last value is no longer given as if it were now.
        sim.command("unplug 2");
        QTRY_VERIFY_WITH_TIMEOUT(sample(metrics = httpGet(url), "qh74t20_up", 2) == "0", 5000);
        QCOMPARE(sample(metrics, "qh74t20_illuminance_lux", 2), QString("nan"));
        QVERIFY2(promtoolSays(metrics).isEmpty(), qPrintable(promtoolSays(metrics)));
        w.interrupt();
        // A port another program holds is said to be in use.
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        const Run r = cli({"watch", "--port", sim.link(), "--count", "1", "--prometheus",
                           QString::number(holder.serverPort())});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("address is already in use") || r.err.contains("address is in use"),
                 qPrintable(r.err));
    }

    // Home Assistant takes only [a-zA-Z0-9_-] in a discovery topic's node id: the name
    // of a CH340 adapter by id is mapped to it there, and kept in the state topics.
    void discoveryOfACommonPortName()
    {
        SimProcess sim({"--lux", "1234"});
        Broker broker;
        Subscriber sub(broker);
        const QString id = "usb-1a86_USB2.0-Serial-if00-port0";
        const Run r = cli({"watch", "--port", sim.link(), "--count", "1", "--mqtt", broker.url(),
                           "--mqtt-id", id, "--ha-discovery"});
        QCOMPARE(r.exitCode, 0);
        QTRY_COMPARE(sub.on("homeassistant/sensor/qh74t20_usb-1a86_USB2_0-Serial-if00-port0/station_1/config").size(), 1);
        QCOMPARE(sub.on("qh74t20/" + id + "/1/state").size(), 1);
    }

    // Home Assistant that starts again says "online" on its status topic: the stations
    // are announced again, for a broker that may have lost what was retained.
    void announcedAgainWhenHomeAssistantStarts()
    {
        SimProcess sim({"--lux", "1234"});
        Broker broker;
        Subscriber sub(broker, "homeassistant/sensor/#");
        Watch w({"--port", sim.link(), "--interval", "200", "--mqtt", broker.url(), "--mqtt-id", "gw", "--ha-discovery"});
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages().size(), 1, 5000);
        QProcess pub;
        pub.start("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t",
                                    "homeassistant/status", "-m", "online"});
        QVERIFY(pub.waitForFinished(5000));
        QTRY_COMPARE_WITH_TIMEOUT(sub.messages().size(), 2, 5000);
        w.interrupt();
    }

    // systemctl stop sends SIGTERM: the watch ends as on Ctrl-C, the readings on their
    // way published, "offline" said, the summary printed, exit 0.
    void stoppedByTheServiceManager()
    {
        SimProcess sim({"--lux", "1234"});
        Broker broker;
        Subscriber sub(broker);
        Watch w({"--port", sim.link(), "--interval", "50", "--mqtt", broker.url(), "--mqtt-id", "gw", "--json"});
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: connected"), 5000);
        QTest::qWait(500);
        ::kill(w.process.processId(), SIGTERM);
        QVERIFY(w.process.waitForFinished(10000));
        QCOMPARE(w.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(w.process.exitCode(), 0);
        const QString err = w.errorSoFar();
        const int printed = int(w.process.readAllStandardOutput().count('\n'));
        QVERIFY2(err.contains(QStringLiteral("mqtt: %1 published, 0 queued, 0 dropped, 0 unsent").arg(printed)) ||
                     err.contains(QRegularExpression(QStringLiteral("mqtt: %1 published, \\d+ queued, 0 dropped, 0 unsent").arg(printed))),
                 qPrintable(err));
        QVERIFY(err.contains("watch: "));
        QTRY_COMPARE(sub.on("qh74t20/gw/1/state").size(), printed);
        QCOMPARE(retained(broker).filter("qh74t20/gw/status"), QStringList({"1 qh74t20/gw/status offline"}));
    }

    // A full disk: where the readings also go to the broker, they keep going there, the
    // failure said once and the lines lost counted; where the log is all, the watch ends.
    void fullDiskWhilePublishing()
    {
        SimProcess sim({"--lux", "1234"});
        Broker broker;
        Subscriber sub(broker, "qh74t20/+/1/state");
        QTemporaryDir dir;
        const QString today = QDate::currentDate().toString("'qh74t20-'yyyyMMdd'.csv'");
        QVERIFY(QFile::link("/dev/full", dir.filePath(today)));
        const QString old = writeFile(dir, "qh74t20-20200101.csv", "old\n");
        const int port = freePort();
        Run r = cli({"watch", "--port", sim.link(), "--count", "5", "--interval", "20", "--csv-dir", dir.path(),
                     "--csv-keep-days", "30", "--mqtt", broker.url(), "--mqtt-id", "gw"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.err.count("No space left on device"), 1);
        QVERIFY2(r.err.contains("log: 5 lines not written"), qPrintable(r.err));
        QVERIFY2(r.err.contains("mqtt: 5 published"), qPrintable(r.err));
        QTRY_COMPARE(sub.on("qh74t20/gw/1/state").size(), 5);
        QVERIFY(QFile::exists(old)); // not a log of ours: kept

        Watch w({"--port", sim.link(), "--interval", "20", "--csv-dir", dir.path(), "--prometheus", QString::number(port)});
        QTRY_VERIFY_WITH_TIMEOUT(httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port))
                                     .contains(QRegularExpression("qh74t20_log_lines_lost_total\\{[^}]*\\} [1-9]")),
                                 5000);
        w.interrupt();

        r = cli({"watch", "--port", sim.link(), "--count", "5", "--csv-dir", dir.path()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("qh74t20-cli: cannot write " + dir.filePath(today) + ": No space left on device"),
                 qPrintable(r.err));
    }

    // A log that cannot be opened at the start is a start error, whatever else the watch
    // does: a day of readings is not lost with a line on stderr.
    void aLogFolderThatIsNotThere()
    {
        SimProcess sim({"--lux", "1234"});
        QTemporaryDir dir;
        const QString missing = dir.filePath("not-here");
        const Run r = cli({"watch", "--port", sim.link(), "--count", "3", "--csv-dir", missing, "--http",
                           QString::number(freePort())});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("cannot log in " + missing + ": there is no such folder"), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }

    // A day's file older than --csv-keep-days goes when a new day's file begins.
    void oldDayFilesRemoved()
    {
        SimProcess sim({"--lux", "1234"});
        QTemporaryDir dir;
        const QString header = "time,station,start,illuminance_raw,output_current,range_coefficient,offset,"
                               "unused,da_min,da_max,display_min,display_max,decimal_point,illuminance\n";
        const QString old = writeFile(dir, QDate::currentDate().addDays(-30).toString("'qh74t20-'yyyyMMdd'.csv'"), header.toUtf8());
        const QString kept = writeFile(dir, QDate::currentDate().addDays(-29).toString("'qh74t20-'yyyyMMdd'.csv'"), header.toUtf8());
        const Run r = cli({"watch", "--port", sim.link(), "--count", "1", "--csv-dir", dir.path(), "--csv-keep-days", "30"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(kept));
    }

    // Credentials: never echoed, never dropped without a word, and a refused login
    // is no success.
    void brokerCredentials()
    {
        SimProcess sim({"--lux", "1234"});
        Run r = cli({"watch", "--port", sim.link(), "--mqtt", "mqtt://gateway:s3cret@127.0.0.1:1"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(!r.err.contains("s3cret") && r.err.contains("never the address"), qPrintable(r.err));
        r = cli({"watch", "--port", sim.link(), "--mqtt", "tcp://gateway:s3cret@host"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(!r.err.contains("s3cret"), qPrintable(r.err));

        QTemporaryDir dir;
        const QString password = writeFile(dir, "password", "s3cret\n");
        Broker broker({"allow_anonymous false"});
        r = cli({"watch", "--port", sim.link(), "--mqtt", broker.url(), "--mqtt-password-file", password});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("an MQTT password needs a user"), qPrintable(r.err));

        r = cli({"watch", "--port", sim.link(), "--count", "3", "--interval", "300", "--mqtt", broker.url()});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("mqtt: 0 published") && r.err.contains("the broker refused the login"),
                 qPrintable(r.err));
        QCOMPARE(r.err.count("refused the connection"), 1);
    }

    // The options of a configuration file, the command line over them; the password
    // only in a file its owner alone may read.
    void configFile()
    {
        SimProcess sim({"--lux", "1234"});
        QTemporaryDir dir;
        QProcess passwd;
        const QString passwords = dir.filePath("passwords");
        passwd.start("mosquitto_passwd", {"-c", "-b", passwords, "gateway", "s3cret"});
        QVERIFY(passwd.waitForFinished(5000));
        Broker broker({"allow_anonymous false", "password_file " + passwords});

        const QByteArray config = QStringLiteral("# a bus\nport = /dev/qh74t20-nowhere\nstation = 1\n"
                                                 "interval = 0\nmqtt = %1\nmqtt-id = site\n"
                                                 "mqtt-user = gateway\nmqtt-password = s3cret\n")
                                      .arg(broker.url())
                                      .toUtf8();
        const QString path = writeFile(dir, "site.conf", config);
        Subscriber sub(broker, "#", false, {"-u", "gateway", "-P", "s3cret"});
        Run r = cli({"watch", "--config", path, "--port", sim.link(), "--count", "3"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("mqtt: 3 published"), qPrintable(r.err.replace(u'\n', u'|')));
        QTRY_COMPARE(sub.on("qh74t20/site/1/state").size(), 3);

        const QString open = writeFile(dir, "open.conf", config, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        r = cli({"watch", "--config", open, "--port", sim.link(), "--count", "1"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("holds a password but others may read it"), qPrintable(r.err));

        r = cli({"watch", "--config", writeFile(dir, "bad.conf", "port = x\nspeed = 9\n"), "--count", "1"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("bad.conf, line 2: unknown key \"speed\""), qPrintable(r.err));
        // Never on the command line.
        r = cli({"watch", "--mqtt-password", "s3cret"});
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(sim.query("stats", "stats").value(2), QString("3"));
    }
};

QTEST_GUILESS_MAIN(TestCliMonitor)
#include "tst_cli_monitor.moc"
