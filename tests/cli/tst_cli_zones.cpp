// Zones run by the watch against relay boards and lamps of the simulated bus: advisory
// writes nothing, a live zone writes and reads back, a relay that does not follow and a
// board that is gone are faults, the outputs are read before anything is written, a
// restrike lockout outlives kill -9, and the lamps are never lit outside their window.

#include "support/broker.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

namespace {

// A zone's section over stations 1 and 2, the lamps on board 20's channels 0 and 1: on
// below 2000 lux, off above 3000.
QByteArray zone(const QByteArray& more, const QByteArray& minOff = "1h", const QByteArray& minOn = "2s",
               const QByteArray& delay = "2s")
{
    return "[zone bench-1]\nstations = 1,2\nlamps = modbus:20/coil/0-1\nlamps-on-below = 2000\n"
           "lamps-off-above = 3000\nlamps-delay = " +
           delay + "\nlamps-min-on = " + minOn + "\nlamps-min-off = " + minOff + "\n" + more;
}

// A window of today that holds now, or one that does not.
QByteArray windowAround(bool holdingNow)
{
    const QTime now = QTime::currentTime();
    const QTime from = holdingNow ? now.addSecs(-3600) : now.addSecs(3600);
    const QTime to = holdingNow ? now.addSecs(3600) : now.addSecs(7200);
    return "lamps-window = " + from.toString("HH:mm").toLatin1() + "-" + to.toString("HH:mm").toLatin1() + "\n";
}

struct Site {
    // Sensors of 1000 lux (raw 10000, one decimal): the rules want the lamps on; at raw
    // 40000, off.
    explicit Site(const QStringList& more = {})
        : sim(QStringList{"--device", "1:10000", "--device", "2:10000", "--board", "20:coil:4"} + more)
    {
    }
    QStringList watchArgs(const QByteArray& section)
    {
        return {"--port", sim.link(), "--station", "1,2", "--interval", "200", "--json", "--history",
                dir.filePath("light.db"), "--config", writeFile(dir, "site.conf", section)};
    }
    QString board() { return sim.query("board 20", "board").value(2); }
    QString requestsOfTheBoard() { return sim.query("requests 20", "requests").value(2); }

    SimProcess sim;
    QTemporaryDir dir;
};

// The zone events the watch printed so far, each "event from to".
QStringList zoneEvents(Watch& w, QString* text)
{
    *text += QString::fromUtf8(w.process.readAllStandardOutput());
    QStringList said;
    for (const QString& line : text->split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.contains("zone"))
            said << QStringLiteral("%1 %2 %3").arg(o["event"].toString(), o["from"].toString("-"), o["to"].toString("-"));
    }
    return said;
}

// A hold asked as a site's script would, with curl: the status and the body.
std::pair<int, QString> post(int port, const QString& path, const QByteArray& body, const QString& token = {})
{
    QStringList args{"--silent", "--max-time", "5", "--write-out", "\n%{http_code}", "-X", "POST",
                     "-H", "Content-Type: application/json", "--data-binary", QString::fromUtf8(body)};
    if (!token.isEmpty())
        args << "-H" << "Authorization: Bearer " + token;
    QProcess curl;
    curl.start("curl", args << QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
    curl.waitForFinished(10000);
    const QString out = QString::fromUtf8(curl.readAllStandardOutput());
    return {out.section(u'\n', -1).toInt(), out.section(u'\n', 0, -2)};
}

bool waitForEvent(Watch& w, QString* text, const QString& event, int ms = 10000)
{
    return QTest::qWaitFor([&] { return zoneEvents(w, text).contains(event); }, ms);
}

} // namespace

class TestCliZones : public QObject {
    Q_OBJECT
private slots:
    // Advisory decides and says so, and writes nothing: only reads reach the board.
    void advisoryWritesNothing()
    {
        Site site;
        Watch w(site.watchArgs(zone(windowAround(true), "0s")));
        QString text;
        QVERIFY2(waitForEvent(w, &text, "would-switch off on"), qPrintable(text + w.errorSoFar()));
        QTest::qWait(1000);
        QCOMPARE(site.board(), QString("0000"));
        QVERIFY2(!site.requestsOfTheBoard().contains(u'5'), qPrintable(site.requestsOfTheBoard()));
        const QString err = w.interrupt();
        QVERIFY2(err.contains("zone bench-1: would switch the lamps on: mean 1 klx over 2 s, below 2 klx"), qPrintable(err));
        // The day as it would have been: lit since the switch, one start.
        QProcess history;
        history.start(QStringLiteral(QH74T20_CLI), {"history", "--history", site.dir.filePath("light.db"), "--zones", "--json"});
        QVERIFY(history.waitForFinished(10000));
        const QJsonObject day = QJsonDocument::fromJson(history.readAllStandardOutput().split('\n').first()).object();
        QCOMPARE(day["zone"].toString(), QString("bench-1"));
        QCOMPARE(day["output"].toString(), QString("lamps-advisory"));
        QCOMPARE(day["starts"].toInt(), 1);
        QVERIFY2(day["on_hours"].toDouble() > 0, qPrintable(QJsonDocument(day).toJson()));
    }

    // Live: the outputs read first, the switch written to both channels and read back; a
    // restart after kill -9 keeps the restrike lockout, and writes nothing while it holds.
    void aLockoutOutlivesAKill()
    {
        Site site;
        site.sim.command("relay 20 0 on");
        site.sim.command("relay 20 1 on");
        site.sim.command("lux 1 40000");
        site.sim.command("lux 2 40000");
        const QByteArray section = zone(windowAround(true) + "mode = live\n");
        QDateTime switchedOff;
        {
            Watch w(site.watchArgs(section));
            QString text;
            QVERIFY2(waitForEvent(w, &text, "switched on off"), qPrintable(text + w.errorSoFar()));
            for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
                if (line.contains("\"switched\""))
                    switchedOff = QDateTime::fromString(QJsonDocument::fromJson(line.toUtf8())["time"].toString(), Qt::ISODateWithMs);
            QCOMPARE(site.board(), QString("0000"));
            QVERIFY2(site.requestsOfTheBoard().startsWith("1,"), qPrintable(site.requestsOfTheBoard()));
            QCOMPARE(site.requestsOfTheBoard().section(u',', -3), QString("5,5,1")); // both channels, then read back
            ::kill(w.process.processId(), SIGKILL);
            w.process.waitForFinished(3000);
        }
        site.sim.command("lux 1 10000");
        site.sim.command("lux 2 10000");
        QTest::qWait(3000); // a lockout counted from the restart would end this much later
        const int before = site.requestsOfTheBoard().count(u'5');
        Watch again(site.watchArgs(section));
        QString text;
        QVERIFY2(waitForEvent(again, &text, "held-back off on"), qPrintable(text + again.errorSoFar()));
        QTest::qWait(1500);
        QCOMPARE(site.requestsOfTheBoard().count(u'5'), before);
        QCOMPARE(site.board(), QString("0000"));
        // The switch before the kill is in the record's events.
        QProcess history;
        history.start(QStringLiteral(QH74T20_CLI), {"history", "--history", site.dir.filePath("light.db"), "--zones", "--events", "--json"});
        QVERIFY(history.waitForFinished(10000));
        const QString events = QString::fromUtf8(history.readAllStandardOutput());
        QVERIFY2(events.contains(QRegularExpression(R"("zone":"bench-1","output":"lamps","event":"switched","from":"on","to":"off")")),
                 qPrintable(events));
        // Counted from the switch before the kill, to the second the record keeps.
        const QDateTime until = switchedOff.addSecs(3600).toLocalTime();
        const QString err = again.interrupt();
        QVERIFY2(err.contains("restrike lockout until " + until.toString("HH:mm:ss")) ||
                     err.contains("restrike lockout until " + until.addSecs(-1).toString("HH:mm:ss")),
                 qPrintable(err));
    }

    // A relay that does not follow its command, then a board that leaves the bus: each a
    // fault of the output, the zone falling back, and believed again once the board
    // stands as commanded.
    void readBackThatDisagreesAndABoardGone()
    {
        Site site;
        site.sim.command("stuck 20 1");
        Watch w(site.watchArgs(zone(windowAround(true) + "mode = live\nfallback = hold\n", "0s")));
        QString text;
        QVERIFY2(waitForEvent(w, &text, "fault - -"), qPrintable(text + w.errorSoFar()));
        QVERIFY(waitForEvent(w, &text, "falling-back - -"));
        QCOMPARE(site.board(), QString("1000"));
        site.sim.command("stuck 20 1 off");
        site.sim.command("relay 20 1 on");
        QVERIFY2(waitForEvent(w, &text, "believed - on", 15000), qPrintable(text));
        site.sim.command("unplug 20");
        QVERIFY2(QTest::qWaitFor([&] { return zoneEvents(w, &text).count("fault - -") == 2; }, 15000), qPrintable(text));
        const QString err = w.interrupt();
        QVERIFY2(err.contains("modbus:20/coil/0-1 stands off after it was switched on") ||
                     err.contains("the channels of modbus:20/coil/0-1 stand apart"),
                 qPrintable(err));
        QVERIFY2(err.contains("the lamps cannot be believed: board 20 does not answer"), qPrintable(err));
    }

    // A zone as /api/zones, the metrics (promtool clean) and the page in headless chromium
    // show it: advisory, its lamps as they would stand, why, and the lockout that holds.
    void whereAZoneShows()
    {
        Site site;
        const int port = freePort();
        Watch w(site.watchArgs(zone(windowAround(true))) + QStringList{"--http", QString::number(port)});
        QString text;
        QVERIFY2(waitForEvent(w, &text, "held-back off on"), qPrintable(text + w.errorSoFar()));
        const QJsonObject api =
            QJsonDocument::fromJson(httpGet(QStringLiteral("http://127.0.0.1:%1/api/zones").arg(port)).toUtf8()).object();
        const QJsonObject z = api["zones"].toArray().first().toObject();
        QCOMPARE(z["zone"].toString(), QString("bench-1"));
        QCOMPARE(z["mode"].toString(), QString("advisory"));
        const QJsonObject lamps = z["lamps"].toObject();
        QCOMPARE(lamps["output"].toString(), QString("modbus:20/coil/0-1"));
        QCOMPARE(lamps["state"].toString(), QString("off"));
        QCOMPARE(lamps["read_back"].toString(), QString("off"));
        QVERIFY2(lamps["locked_why"].toString().startsWith("restrike lockout until"), qPrintable(lamps["locked_why"].toString()));
        QVERIFY(!z.contains("shade"));

        const QString metrics = httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(port));
        QCOMPARE(promtoolSays(metrics), QString());
        const QString labels = "output=\"lamps\",port=\"" + site.sim.link() + "\",zone=\"bench-1\"";
        QVERIFY2(metrics.contains("qh74t20_zone_output_on{" + labels + "} 0"), qPrintable(metrics));
        QVERIFY(metrics.contains("qh74t20_zone_live{port=\"" + site.sim.link() + "\",zone=\"bench-1\"} 0"));
        QVERIFY(metrics.contains("qh74t20_zone_output_on_seconds{" + labels + "} 0"));
        QVERIFY(metrics.contains(QRegularExpression("qh74t20_zone_output_lockout_seconds\\{" +
                                                    QRegularExpression::escape(labels) + "\\} 3[56]\\d\\d")));

        // With no token the API is read-only.
        QCOMPARE(post(port, "/api/zones/bench-1/hold", R"({"what": "lamps", "to": "on"})").first, 403);

        QTemporaryDir profile;
        QProcess browser;
        browser.start("chromium", headlessChromium(profile, 3000) +
                                      QStringList{"--dump-dom", QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        QVERIFY(browser.waitForFinished(60000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        const qsizetype at = dom.indexOf("<section id=\"zones\">");
        QVERIFY2(at >= 0, qPrintable(dom)); // shown, not hidden
        const QString card = dom.mid(at, dom.indexOf("</section>", at) - at);
        QVERIFY2(card.contains("bench-1 · 建议模式（不写输出）") && card.contains("补光灯：关") &&
                     card.contains(QRegularExpression("锁定至 \\d\\d:\\d\\d:\\d\\d：restrike lockout")),
                 qPrintable(card));
    }

    // A hold through the API with its bearer token: refused without it or with another,
    // taken with it and shown; never lighting the dark period. The token is in no argv,
    // journal, page or metric.
    void holdsByHand()
    {
        Site site;
        const int port = freePort();
        const QString token = QStringLiteral("tok-3f9a1c7e5b2d4680");
        const QByteArray night = "[zone night]\nstations = 1\nlamps = modbus:20/coil/2-3\n" + windowAround(false);
        Watch w(site.watchArgs("api-token = " + token.toUtf8() + "\n" + zone(windowAround(true)) + night) +
                QStringList{"--http", QString::number(port)});
        QString text;
        QVERIFY2(waitForEvent(w, &text, "held-back off on"), qPrintable(text + w.errorSoFar()));
        const QByteArray on = R"({"what": "lamps", "to": "on", "for": "2h"})";
        QCOMPARE(post(port, "/api/zones/bench-1/hold", on).first, 401);
        QCOMPARE(post(port, "/api/zones/bench-1/hold", on, token + "x").first, 401);
        QCOMPARE(post(port, "/api/zones/bench-1/hold", R"({"what": "lamps", "to": "dim"})", token).first, 400);
        QCOMPARE(post(port, "/api/zones/attic/hold", on, token).first, 404);
        const auto [status, body] = post(port, "/api/zones/bench-1/hold", on, token);
        QCOMPARE(status, 200);
        const QJsonObject held = QJsonDocument::fromJson(body.toUtf8())["lamps"]["held"].toObject();
        QCOMPARE(held["to"].toString(), QString("on"));
        QCOMPARE(held["by"].toString(), QString("api"));
        QVERIFY(waitForEvent(w, &text, "held - on"));
        const auto dark = post(port, "/api/zones/night/hold", on, token);
        QCOMPARE(dark.first, 409);
        QVERIFY2(dark.second.contains("the dark period is not lit by hand either"), qPrintable(dark.second));
        QCOMPARE(post(port, "/api/zones/bench-1/hold", R"({"what": "lamps", "to": "auto"})", token).first, 200);
        QVERIFY(waitForEvent(w, &text, "released - -"));

        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(w.process.processId()));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        QVERIFY(!cmdline.readAll().contains(token.toUtf8()));
        for (const char* path : {"/", "/metrics", "/api/zones", "/api/stations"})
            QVERIFY2(!httpGet(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)).contains(token), path);
        QVERIFY(!w.interrupt().contains(token));
        QVERIFY(!text.contains(token));
    }

    // A reload that breaks a zone keeps the running one and says where; one that moves
    // the window away from now switches the lamps off, read again before that write.
    void aReload()
    {
        Site site;
        const QStringList args = site.watchArgs(zone(windowAround(true) + "mode = live\n", "0s"));
        Watch w(args);
        QString text;
        QVERIFY2(waitForEvent(w, &text, "switched off on"), qPrintable(text + w.errorSoFar()));
        QCOMPARE(site.board(), QString("1100"));
        writeFile(site.dir, "site.conf", zone(windowAround(true) + "mode = live\nlamps-max-starts = 0\n", "0s"));
        ::kill(w.process.processId(), SIGHUP);
        QVERIFY(QTest::qWaitFor([&] { return w.errorSoFar().contains("reload refused"); }, 5000));
        QVERIFY2(w.err.contains("site.conf, line 11: lamps-max-starts must be 1 to 100, not \"0\""),
                 qPrintable(w.err));
        const qsizetype before = site.requestsOfTheBoard().size();
        writeFile(site.dir, "site.conf", zone(windowAround(false) + "mode = live\n", "0s"));
        ::kill(w.process.processId(), SIGHUP);
        QVERIFY2(waitForEvent(w, &text, "switched on off"), qPrintable(text + w.errorSoFar()));
        QCOMPARE(site.board(), QString("0000"));
        const QString after = site.requestsOfTheBoard().mid(before);
        QVERIFY2(after.indexOf(u'1') < after.indexOf(u'5'), qPrintable(after));
    }

    // Home Assistant's discovery of a zone, as mosquitto_sub hears it, and its hold's
    // select: 开 asked on the command topic holds the lamps, the state topic says so, 自动
    // releases them; a word that is none of the three is said and changes nothing.
    void onTheBroker()
    {
        Site site;
        Broker broker;
        Subscriber heard(broker, "homeassistant/#");
        Watch w(site.watchArgs(zone(windowAround(true))) +
                QStringList{"--mqtt", broker.url(), "--mqtt-id", "gh", "--ha-discovery"});
        QString text;
        QVERIFY2(waitForEvent(w, &text, "found - off"), qPrintable(text + w.errorSoFar()));
        QTRY_VERIFY_WITH_TIMEOUT(!heard.on("homeassistant/select/qh74t20_gh/zone_bench-1_lamps_hold/config").isEmpty(), 10000);
        const QJsonObject select = payloadOf(heard.on("homeassistant/select/qh74t20_gh/zone_bench-1_lamps_hold/config").last());
        QCOMPARE(select["options"].toArray(), QJsonArray({"自动", "开", "关"}));
        QCOMPARE(select["command_topic"].toString(), QString("qh74t20/gh/zone/bench-1/hold/set"));
        QCOMPARE(select["optimistic"].toBool(true), false);
        const QJsonObject lamps = payloadOf(heard.on("homeassistant/binary_sensor/qh74t20_gh/zone_bench-1_lamps/config").last());
        QCOMPARE(lamps["state_topic"].toString(), QString("qh74t20/gh/zone/bench-1/state"));
        QCOMPARE(lamps["value_template"].toString(), QString("{{ value_json.lamps.read_back }}"));
        QVERIFY(!heard.on("homeassistant/sensor/qh74t20_gh/zone_bench-1_lamp_hours/config").isEmpty());

        Subscriber state(broker, "qh74t20/gh/zone/bench-1/state");
        const auto ask = [&](const QString& word) {
            QProcess pub;
            pub.start("mosquitto_pub", {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t",
                                        "qh74t20/gh/zone/bench-1/hold/set", "-m", word});
            pub.waitForFinished(5000);
        };
        ask("开");
        QVERIFY2(waitForEvent(w, &text, "held - on"), qPrintable(text + w.errorSoFar()));
        const auto heldBy = [&] {
            const QStringList said = state.on("qh74t20/gh/zone/bench-1/state");
            return said.isEmpty() ? QString() : payloadOf(said.last())["lamps"].toObject()["held"].toObject()["by"].toString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(heldBy(), QString("mqtt"), 5000);
        ask("亮");
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("a hold asked on the broker is 自动, 开 or 关, not \"亮\""), 5000);
        ask("自动");
        QVERIFY2(waitForEvent(w, &text, "released - -"), qPrintable(text));
    }

    // Lamps another controller switches on the broker: the watch learns their state from
    // the state topic (retained) before it commands, commands on the command topic, and
    // believes a switch once the state topic says it; a command not confirmed within the
    // time is a fault.
    void lampsOnTheBroker()
    {
        Site site;
        Broker broker;
        const auto say = [&](const char* topic, const char* payload, bool retain) {
            QProcess pub;
            QStringList args{"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", topic, "-m", payload};
            if (retain)
                args << "-r";
            pub.start("mosquitto_pub", args);
            pub.waitForFinished(5000);
        };
        say("gh/lamps", "OFF", true);
        Subscriber commands(broker, "gh/lamps/set");
        const QByteArray section = "[zone bench-1]\nstations = 1,2\nlamps = mqtt:gh/lamps/set\nlamps-state-topic = gh/lamps\n"
                                   "lamps-on-below = 2000\nlamps-off-above = 3000\nlamps-delay = 2s\nlamps-min-on = 0s\n"
                                   "lamps-min-off = 0s\nmqtt-confirm-within = 2s\nmode = live\n" + windowAround(true);
        Watch w(site.watchArgs(section) + QStringList{"--mqtt", broker.url(), "--mqtt-id", "gh"});
        QString text;
        QVERIFY2(waitForEvent(w, &text, "found - off"), qPrintable(text + w.errorSoFar()));
        QTRY_VERIFY_WITH_TIMEOUT(commands.on("gh/lamps/set").contains("0 gh/lamps/set ON"), 10000);
        say("gh/lamps", "ON", true);
        QVERIFY2(waitForEvent(w, &text, "switched off on"), qPrintable(text + w.errorSoFar()));
        site.sim.command("lux 1 40000");
        site.sim.command("lux 2 40000");
        QTRY_VERIFY_WITH_TIMEOUT(commands.on("gh/lamps/set").contains("0 gh/lamps/set OFF"), 10000);
        QVERIFY2(waitForEvent(w, &text, "fault - -"), qPrintable(text + w.errorSoFar()));
        QVERIFY2(w.interrupt().contains("the lamps cannot be believed: mqtt:gh/lamps/set stands on after it was switched off"),
                 qPrintable(w.err));
    }

    // A Modbus TCP client, mbpoll, may read a board the watch switches but not write to it,
    // even with every write allowed; a sensor it may write.
    void aServedWriteToABoardIsRefused()
    {
        Site site({"--board", "21:register:4"});
        const int port = freePort();
        Watch w(site.watchArgs("[zone bench-1]\nstations = 1,2\nlamps = modbus:21/register/0\n" + windowAround(true)) +
                QStringList{"--serve", QString::number(port), "--serve-writes", "all"});
        QString text;
        QVERIFY2(waitForEvent(w, &text, "found - off"), qPrintable(text + w.errorSoFar()));
        const auto mbpoll = [&](const QStringList& args) {
            QProcess p;
            p.start("mbpoll", QStringList{"-m", "tcp", "-p", QString::number(port), "-1", "-0", "-t", "4"} + args);
            p.waitForFinished(15000);
            return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        };
        const QString write = mbpoll({"-a", "21", "-r", "0", "127.0.0.1", "1"});
        QVERIFY2(write.contains("Illegal function"), qPrintable(write));
        QCOMPARE(site.sim.query("board 21", "board").value(2), QString("0000"));
        const QString read = mbpoll({"-a", "21", "-r", "0", "-c", "1", "127.0.0.1"});
        QVERIFY2(read.contains("[0]: \t0"), qPrintable(read));
        const QString sensor = mbpoll({"-a", "1", "-r", "2567", "127.0.0.1", "30000"});
        QVERIFY2(sensor.contains("Written 1 references"), qPrintable(sensor));
    }

    // Clouds that cross both levels every second, under a delay of several: the mean
    // stays between the levels and nothing is written, however long it goes on.
    void passingCloudsWriteNothing()
    {
        Site site;
        site.sim.command("lux 1 25000");
        site.sim.command("lux 2 25000");
        Watch w(site.watchArgs(zone(windowAround(true) + "mode = live\n", "0s", "0s", "6s")));
        QString text;
        QVERIFY2(waitForEvent(w, &text, "found - off"), qPrintable(text + w.errorSoFar()));
        for (int s = 0; s < 15; ++s) {
            const char* lux = s % 2 ? "10000" : "40000"; // 1000 lux and 4000: below and above
            site.sim.command(QStringLiteral("lux 1 %1").arg(lux));
            site.sim.command(QStringLiteral("lux 2 %1").arg(lux));
            QTest::qWait(1000);
        }
        QVERIFY2(!site.requestsOfTheBoard().contains(u'5'), qPrintable(site.requestsOfTheBoard()));
        QVERIFY2(!zoneEvents(w, &text).join(u',').contains("switched"), qPrintable(text));
    }

    // Outside the window the lamps are off, however dark it is and however short their
    // time on: found lit, they are switched off at once; left off, never written.
    void theDarkPeriodIsNeverLit()
    {
        Site site;
        site.sim.command("relay 20 0 on");
        site.sim.command("relay 20 1 on");
        Watch w(site.watchArgs(zone(windowAround(false) + "mode = live\n", "1h", "1h")));
        QString text;
        QVERIFY2(waitForEvent(w, &text, "switched on off"), qPrintable(text + w.errorSoFar()));
        QCOMPARE(site.board(), QString("0000"));
        const int writes = site.requestsOfTheBoard().count(u'5');
        QTest::qWait(3000);
        QCOMPARE(site.requestsOfTheBoard().count(u'5'), writes);
        QVERIFY2(w.interrupt().contains("switched the lamps off: outside lamps-window"), qPrintable(w.err));
    }
};

QTEST_GUILESS_MAIN(TestCliZones)
#include "tst_cli_zones.moc"
