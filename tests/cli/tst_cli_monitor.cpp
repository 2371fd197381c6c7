// Readings into the site's monitoring: the command line's watch publishing to a real
// mosquitto broker (checked with mosquitto_sub), serving Prometheus metrics (checked
// with promtool), and reading its configuration from a file.

#include "support/broker.h"
#include "support/clirun.h"
#include "support/simprocess.h"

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

QJsonObject payloadOf(const QString& message)
{
    return QJsonDocument::fromJson(message.section(u' ', 2).toUtf8()).object();
}

// A watch left running, ended as a user would.
struct Watch {
    explicit Watch(const QStringList& args)
    {
        process.start(QStringLiteral(QH74T20_CLI), QStringList{"watch"} + args);
        process.waitForStarted(3000);
    }
    ~Watch()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Ctrl-C, then what it said on standard error.
    QString interrupt()
    {
        ::kill(process.processId(), SIGINT);
        process.waitForFinished(10000);
        return err += QString::fromUtf8(process.readAllStandardError());
    }
    QString errorSoFar() { return err += QString::fromUtf8(process.readAllStandardError()); }
    QProcess process;
    QString err;
};

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    file.setPermissions(permissions);
    return file.fileName();
}

// The page as Prometheus would scrape it, fetched with curl.
QString httpGet(const QString& url)
{
    QProcess curl;
    curl.start("curl", {"--silent", "--max-time", "5", url});
    curl.waitForFinished(10000);
    return QString::fromUtf8(curl.readAllStandardOutput());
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
        QTest::qWait(300);
        const QStringList states = sub.on("qh74t20/bus1/1/state");
        QCOMPARE(states.size(), 8);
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
        QTest::qWait(1500); // the subscriber back and given what waited for it
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList logged;
        for (const QByteArray& line : file.readAll().split('\n').mid(1))
            if (!line.isEmpty())
                logged << QString::fromUtf8(line.split(',').first());
        // At least once, as QoS 1 promises: a reading on its way when the broker went may
        // come twice; none is missing, none out of order.
        QStringList published;
        for (const QString& m : sub.messages()) {
            const QString time = payloadOf(m)["time"].toString();
            if (!published.contains(time))
                published << time;
        }
        QVERIFY2(logged.size() > 25, qPrintable(QString::number(logged.size())));
        QCOMPARE(published, logged);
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
        QTest::qWait(1500);
        QStringList printed;
        for (const QByteArray& line : w.process.readAllStandardOutput().split('\n'))
            if (!line.isEmpty())
                printed << QJsonDocument::fromJson(line).object()["time"].toString();
        QStringList published;
        for (const QString& m : sub.messages()) {
            const QString time = payloadOf(m)["time"].toString();
            if (!published.contains(time))
                published << time;
        }
        QVERIFY2(printed.size() > 25, qPrintable(err));
        QCOMPARE(published, printed);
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
        QTest::qWait(1500);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qsizetype logged = file.readAll().count('\n') - 1;
        QSet<QString> received;
        for (const QString& m : sub.messages())
            received << payloadOf(m)["time"].toString();
        const QRegularExpressionMatch m = QRegularExpression("(\\d+) dropped").match(err);
        QVERIFY2(m.hasMatch(), qPrintable(err));
        const int dropped = m.captured(1).toInt();
        QVERIFY2(dropped >= 10, qPrintable(err));
        QCOMPARE(received.size() + dropped, logged);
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
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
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
