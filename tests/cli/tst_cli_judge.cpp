// Each station judged as a site meets it, the simulator's light changed under a running
// watch: a limit crossed for less than its delay, for longer, back by less than its
// deadband and by more; a frozen register, a sensor pinned at its display maximum, one
// that leaves the bus and comes back. The events as the JSON output, a webhook of the
// test's own that fails and recovers, mosquitto_sub, the record and the page in headless
// chromium have them.

#include "support/broker.h"
#include "support/clirun.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

namespace {

// What the watch printed so far, reading and event lines apart.
struct Output {
    explicit Output(QProcess& p) : process(p) {}
    QList<QJsonObject> lines()
    {
        text += QString::fromUtf8(process.readAllStandardOutput());
        QList<QJsonObject> all;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
            all << QJsonDocument::fromJson(line.toUtf8()).object();
        return all;
    }
    // The events, each "station kind to".
    QStringList events()
    {
        QStringList said;
        for (const QJsonObject& o : lines())
            if (o.contains("event"))
                said << QStringLiteral("%1 %2 %3").arg(o["station"].toInt()).arg(o["event"].toString(), o["to"].toString());
        return said;
    }
    // The time of the station's last reading, as the watch stamped it; none before one.
    QDateTime lastTime(int station)
    {
        QDateTime t;
        for (const QJsonObject& o : lines())
            if (o["station"].toInt() == station && o.contains("illuminance"))
                t = QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs);
        return t;
    }
    // The last reading of a station, its illuminance as shown.
    double lastLux(int station)
    {
        double lux = -1;
        for (const QJsonObject& o : lines())
            if (o["station"].toInt() == station && o.contains("illuminance"))
                lux = o["illuminance"].toDouble();
        return lux;
    }
    QProcess& process;
    QString text;
};

// The receiver of the site's webhooks: the test's own, failing the first `fail` POSTs.
struct WebhookServer {
    explicit WebhookServer(int fail, const QString& kind = "json", const QString& secret = QString())
    {
        process.start("python3", {QStringLiteral(QH74T20_SUPPORT "/webhook_server.py"), "--out", dir.filePath("got"),
                                  "--fail", QString::number(fail), "--kind", kind, "--secret", secret});
        QByteArray said;
        for (QElapsedTimer waited; !said.contains('\n') && (!waited.isValid() || waited.elapsed() < 30000);) {
            if (!waited.isValid())
                waited.start();
            process.waitForReadyRead(1000);
            said += process.readAll();
        }
        port = QString::fromUtf8(said).section(u' ', 1).trimmed().toInt();
        if (port == 0)
            qWarning("the webhook receiver did not start: %s", process.readAllStandardError().constData());
    }
    ~WebhookServer()
    {
        process.terminate();
        process.waitForFinished(3000);
    }
    QList<QJsonObject> got() const
    {
        QFile f(dir.filePath("got"));
        QList<QJsonObject> bodies;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.isEmpty())
                    bodies << QJsonDocument::fromJson(line).object();
        return bodies;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/site/events").arg(port); }
    QTemporaryDir dir;
    QProcess process;
    int port = 0;
};

} // namespace

class TestCliJudge : public QObject {
    Q_OBJECT
private slots:
    // high=100 lux, a deadband of 20 and a delay of 3 s: a short crossing says nothing, a
    // long one one event; 90 lux is not back, 50 lux for the delay is. Each event reaches
    // the JSON output, the webhook (after it failed twice: nothing lost, nothing twice),
    // the broker's events topic at QoS 1 with the problem sensor, and the record.
    void limits()
    {
        SimProcess sim({"--device", "1:500", "--device", "2:500"});
        Broker broker;
        Subscriber sub(broker);
        WebhookServer hook(2);
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        // A webhook's URL, a secret, only in the configuration file.
        const QString conf = writeFile(dir, "site.conf", "alarm-webhook = " + hook.url().toUtf8() + "\n");
        Watch w({"--port", sim.link(), "--station", "1,2", "--interval", "200", "--json", "--alarm",
                 "1:high=100,deadband=20,delay=3s", "--config", conf, "--history", db, "--mqtt",
                 broker.url(), "--mqtt-id", "gh", "--ha-discovery"});
        Output out(w.process);
        QTRY_COMPARE_WITH_TIMEOUT(out.lastLux(1), 50.0, 10000);

        // Crossed for a reading or two of a 3 s delay.
        sim.command("lux 1 1500");
        QTRY_COMPARE_WITH_TIMEOUT(out.lastLux(1), 150.0, 5000);
        const QDateTime crossed = out.lastTime(1);
        sim.command("lux 1 500");
        QTRY_COMPARE_WITH_TIMEOUT(out.lastLux(1), 50.0, 5000);
        // Read on past the end of the delay, by the watch's own clock.
        QTRY_VERIFY_WITH_TIMEOUT(out.lastTime(1) > crossed.addMSecs(3500), 10000);
        QCOMPARE(out.events(), QStringList{});

        sim.command("lux 1 1500");
        QTRY_COMPARE_WITH_TIMEOUT(out.events(), QStringList{"1 high off-normal"}, 10000);
        // Inside by less than the deadband, for longer than the delay.
        sim.command("lux 1 900");
        QTRY_COMPARE_WITH_TIMEOUT(out.lastLux(1), 90.0, 5000);
        const QDateTime inside = out.lastTime(1);
        QTRY_VERIFY_WITH_TIMEOUT(out.lastTime(1) > inside.addMSecs(4000), 10000);
        QCOMPARE(out.events(), QStringList{"1 high off-normal"});
        sim.command("lux 1 500");
        QTRY_COMPARE_WITH_TIMEOUT(out.events(), (QStringList{"1 high off-normal", "1 high normal"}), 10000);

        QList<QJsonObject> events;
        for (const QJsonObject& o : out.lines())
            if (o.contains("event"))
                events << o;
        QCOMPARE(events.first()["limit"].toDouble(), 100.0);
        QCOMPARE(events.first()["value"].toDouble(), 150.0);
        QVERIFY(events.first()["id"].toString() != events.last()["id"].toString());

        // The webhook refused the first two tries: it has both events once, in order.
        QList<QJsonObject> got;
        QTRY_VERIFY2_WITH_TIMEOUT((got = hook.got()).size() == 2, qPrintable(w.errorSoFar()), 30000);
        QCOMPARE(got, events);
        // The broker: each event on the events topic, and the station's problem sensor.
        QTRY_COMPARE_WITH_TIMEOUT(sub.on("qh74t20/gh/events").size(), 2, 5000);
        QCOMPARE(payloadOf(sub.on("qh74t20/gh/events").first()), events.first());
        const QStringList problem = sub.on("qh74t20/gh/1/problem");
        QVERIFY2(problem.size() >= 3, qPrintable(problem.join(u'\n'))); // OFF, ON, OFF
        QCOMPARE(payloadOf(problem[problem.size() - 2])["problem"].toString(), QString("ON"));
        QCOMPARE(payloadOf(problem.last())["problem"].toString(), QString("OFF"));
        const QStringList config = sub.on("homeassistant/binary_sensor/qh74t20_gh/station_1_problem/config");
        QVERIFY(!config.isEmpty());
        const QJsonObject discovery = payloadOf(config.last());
        QCOMPARE(discovery["device_class"].toString(), QString("problem"));
        QCOMPARE(discovery["state_topic"].toString(), QString("qh74t20/gh/1/problem"));
        QCOMPARE(discovery["json_attributes_topic"].toString(), QString("qh74t20/gh/1/problem"));

        const QString err = w.interrupt();
        QVERIFY2(err.contains("watch: station 1: high, off-normal at 150 lux (limit 100)"), qPrintable(err));
        QVERIFY2(err.contains("events: 1 off-normal, 0 fault, 1 back to normal"), qPrintable(err));
        QVERIFY2(err.contains("webhooks: 2 delivered, 2 tries failed, 0 dropped, 0 unsent"), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("webhook http://127.0.0.1:%1/*** did not take an event (HTTP 503)").arg(hook.port)) &&
                     !err.contains("/site/events"),
                 qPrintable(err));

        // The record lists them.
        const Run listed = cli({"history", "--history", db, "--events", "--json"});
        QCOMPARE(listed.exitCode, 0);
        const QList<QJsonObject> rows = listed.json();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first()["event"].toString(), QString("high"));
        QCOMPARE(rows.first()["to"].toString(), QString("off-normal"));
        QCOMPARE(rows.last()["to"].toString(), QString("normal"));
        QCOMPARE(rows.first()["time"].toString(), events.first()["time"].toString());
    }

    // A Chinese site's group bot gets each event as its own text message, in Chinese,
    // signed with the bot's secret where it has one; a bot that refuses a message (a
    // wrong secret) is said to, and the message waits to be tried again.
    void chineseGroupBots_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("secret");     // the watch's
        QTest::addColumn<QString>("botSecret");  // the bot's
        QTest::addColumn<QString>("path");       // to the message in the body
        QTest::newRow("dingtalk, signed") << "dingtalk" << "SECa1+b/2=" << "SECa1+b/2=" << "text/content";
        QTest::newRow("dingtalk, unsigned") << "dingtalk" << "" << "" << "text/content";
        QTest::newRow("wecom") << "wecom" << "" << "" << "text/content";
        QTest::newRow("feishu, signed") << "feishu" << "fs3cret" << "fs3cret" << "content/text";
        QTest::newRow("dingtalk, a wrong secret") << "dingtalk" << "SECwrong" << "SECright" << "";
    }
    void chineseGroupBots()
    {
        QFETCH(QString, kind);
        QFETCH(QString, secret);
        QFETCH(QString, botSecret);
        QFETCH(QString, path);
        SimProcess sim({"--device", "1:800"}); // 80 lux
        WebhookServer bot(0, kind, botSecret);
        QVERIFY(bot.port > 0);
        QTemporaryDir dir;
        const QString url = QStringLiteral("http://127.0.0.1:%1/robot/send?access_token=T0KEN").arg(bot.port);
        const QString conf = writeFile(dir, "site.conf",
                                       QStringLiteral("alarm-webhook = %1 %2%3\n")
                                           .arg(kind, url, secret.isEmpty() ? QString() : " secret=" + secret)
                                           .toUtf8());
        const Run r = cli({"watch", "--port", sim.link(), "--count", "3", "--interval", "100", "--alarm", "high=50",
                           "--config", conf, "--json"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(!r.err.contains("T0KEN") && (secret.isEmpty() || !r.err.contains(secret)), qPrintable(r.err));
        const QList<QJsonObject> got = bot.got();
        if (path.isEmpty()) {
            QVERIFY(got.isEmpty());
            QVERIFY2(r.err.contains(QStringLiteral("webhook http://127.0.0.1:%1/*** did not take an event (errcode 310000: "
                                                   "sign not match)").arg(bot.port)),
                     qPrintable(r.err));
            return;
        }
        QCOMPARE(got.size(), 1);
        const QString message = got.first()[path.section(u'/', 0, 0)].toObject()[path.section(u'/', 1)].toString();
        QString id;
        for (const QJsonObject& line : r.json())
            if (line.contains("event"))
                id = line["id"].toString();
        for (const QString& part : {QStringLiteral("地址 1"), QStringLiteral("照度过高"), QStringLiteral("越限"),
                                    QStringLiteral("数值：80 lx"), QStringLiteral("限值：50 lx"), QStringLiteral("自：20"),
                                    "编号：" + id})
            QVERIFY2(message.contains(part), qPrintable(message));
    }

    // SIGHUP with other limits: a condition that stays says nothing again; one the new
    // limits end returns once.
    void reloadKeepsWhatHolds()
    {
        SimProcess sim({"--device", "1:1500"}); // 150 lux
        QTemporaryDir dir;
        auto config = [&](const QString& alarm) {
            return writeFile(dir, "site.conf",
                             QStringLiteral("port = %1\nstation = 1\ninterval = 200\nalarm = %2\n")
                                 .arg(sim.link(), alarm)
                                 .toUtf8());
        };
        Watch w({"--config", config("high=100,delay=1s"), "--json"});
        Output out(w.process);
        QTRY_COMPARE_WITH_TIMEOUT(out.events(), QStringList{"1 high off-normal"}, 10000);
        config("high=120,deadband=10,delay=1s");
        ::kill(w.process.processId(), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("configuration read again"), 5000);
        const QDateTime reloaded = QDateTime::currentDateTime();
        QTRY_VERIFY_WITH_TIMEOUT(out.lastTime(1) > reloaded.addMSecs(2500), 10000);
        QCOMPARE(out.events(), QStringList{"1 high off-normal"});
        config("high=200,deadband=10,delay=1s");
        ::kill(w.process.processId(), SIGHUP);
        QTRY_COMPARE_WITH_TIMEOUT(out.events(), (QStringList{"1 high off-normal", "1 high normal"}), 10000);
        QVERIFY(w.errorSoFar().contains("watch: station 1: high, normal at 150 lux (limit 200)"));
        w.interrupt();
    }

    // A register that stands still is frozen after --frozen-after and clears on a change;
    // a sensor at its display maximum is saturated, and only that, however long it stays
    // there; a steady dim value under the floor is no freeze; one that leaves the bus is a fault
    // and comes back without a return it did not earn. The API, the metrics and the page
    // in headless chromium say so, the stations in trouble at the top.
    void health()
    {
        SimProcess sim({"--device", "1:700", "--device", "2", "--device", "3", "--device", "4:3"});
        sim.command("set 8 1000 2"); // station 2's display maximum, below its light
        const int port = freePort();
        Watch w({"--port", sim.link(), "--station", "1-4", "--interval", "200", "--json", "--frozen-after", "2s",
                 "--http", QString::number(port)});
        Output out(w.process);
        QTRY_VERIFY_WITH_TIMEOUT(out.events().contains("1 frozen fault"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(out.events().contains("2 saturated fault"), 5000);

        const QJsonObject all = QJsonDocument::fromJson(httpGet(QStringLiteral("http://127.0.0.1:%1/api/stations").arg(port)).toUtf8()).object();
        QMap<int, QJsonObject> rows;
        for (const QJsonValue row : all["stations"].toArray())
            rows[row.toObject()["station"].toInt()] = row.toObject();
        QCOMPARE(rows[1]["state"].toString(), QString("frozen"));
        QCOMPARE(rows[1]["state_text"].toString(), QString("数据冻结"));
        QCOMPARE(rows[2]["state"].toString(), QString("saturated"));
        QCOMPARE(rows[2]["state_text"].toString(), QString("超量程"));
        QCOMPARE(rows[3]["state"].toString(), QString("answering"));
        QVERIFY(!rows[1]["state_since"].toString().isEmpty());
        QCOMPARE(all["problems"].toArray().size(), 2);
        // The reading lines carry the state too.
        QJsonObject lastOf1;
        for (const QJsonObject& o : out.lines())
            if (o["station"].toInt() == 1 && o.contains("illuminance"))
                lastOf1 = o;
        QCOMPARE(lastOf1["state"].toString(), QString("frozen"));

        const QString metrics = httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
        QCOMPARE(promtoolSays(metrics), QString());
        QVERIFY(metrics.contains("qh74t20_station_state{port=\"" + sim.link() + "\",state=\"frozen\",station=\"1\"} 1"));
        QVERIFY(metrics.contains("qh74t20_alarm_active{kind=\"saturated\",port=\"" + sim.link() + "\",station=\"2\"} 1"));
        QVERIFY(metrics.contains("qh74t20_events_total{kind=\"frozen\",port=\"" + sim.link() + "\",to=\"fault\"} 1"));

        // The page: what is wrong first, in Chinese.
        QTemporaryDir profile;
        QProcess browser;
        browser.start("chromium", headlessChromium(profile, 3000)
                                      + QStringList{"--dump-dom", QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        QVERIFY(browser.waitForFinished(60000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        const qsizetype alarms = dom.indexOf("<section id=\"alarms\">");
        QVERIFY2(alarms >= 0, qPrintable(dom)); // shown, not hidden
        QVERIFY(alarms < dom.indexOf("id=\"stations\""));
        const QString section = dom.mid(alarms, dom.indexOf("</section>", alarms) - alarms);
        QVERIFY2(section.contains("数据冻结") && section.contains("超量程") && section.contains("故障"), qPrintable(section));
        const QString table = dom.mid(dom.indexOf("id=\"stations\""));
        QVERIFY2(table.contains(QRegularExpression("<td>1</td>.*?<td class=\"state alarm\">数据冻结（自 \\d\\d:\\d\\d:\\d\\d 起）</td>")),
                 qPrintable(table));

        sim.command("lux 1 701");
        QTRY_VERIFY_WITH_TIMEOUT(out.events().contains("1 frozen normal"), 5000);
        sim.command("unplug 3");
        QTRY_VERIFY_WITH_TIMEOUT(out.events().contains("3 away fault"), 10000);
        sim.command("plug 3");
        QTRY_VERIFY_WITH_TIMEOUT(out.events().contains("3 away normal"), 20000);
        const QDateTime back = out.lastTime(3);
        QTRY_VERIFY_WITH_TIMEOUT(out.lastTime(3) > back.addMSecs(1000), 10000);
        QStringList of3;
        for (const QString& e : out.events())
            if (e.startsWith("3 "))
                of3 << e;
        QCOMPARE(of3, (QStringList{"3 away fault", "3 away normal"}));
        // Well past --frozen-after at the maximum and under the floor.
        const QDateTime saturatedBy = out.lastTime(2);
        QTRY_VERIFY_WITH_TIMEOUT(out.lastTime(2) > saturatedBy.addMSecs(2500) && out.lastTime(4) > saturatedBy.addMSecs(2500), 10000);
        for (const QString& e : out.events())
            QVERIFY2(!e.startsWith("2 frozen") && !e.startsWith("4 "), qPrintable(e));
        const QString err = w.interrupt();
        QVERIFY2(err.contains("events: station 2: saturated, fault since"), qPrintable(err));
        QVERIFY2(err.contains(QRegularExpression("\\nstation 2: .*; saturated since 20")), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestCliJudge)
#include "tst_cli_judge.moc"
