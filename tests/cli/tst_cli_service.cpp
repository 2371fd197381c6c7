// The watch as a service that runs for months alone: the line replugged under it, its
// HTTP listener (health, the stations, the status page in a real headless browser),
// systemd's notify protocol through a socket of the test's own, and a reload.

#include "support/broker.h"
#include "support/clirun.h"
#include "support/notifysocket.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

namespace {

int openFiles(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).count()) - 2;
}

QJsonObject stationsOf(int port)
{
    return QJsonDocument::fromJson(httpGet(QStringLiteral("http://127.0.0.1:%1/api/stations").arg(port)).toUtf8())
        .object();
}

} // namespace

class TestCliService : public QObject {
    Q_OBJECT
private slots:
    // The adapter unplugged and plugged back, its by-id link now to another device: the
    // watch opens the same name again and goes on; the broker gets every reading, in
    // order; the station is away meanwhile, on the broker, in the metrics and the health
    // check, and back when it answers.
    void replugKeepsEverything()
    {
        SimProcess sim({"--lux", "1234", "--pace"});
        Broker broker;
        Subscriber sub(broker);
        const int port = freePort();
        Watch w({"--port", sim.link(), "--interval", "100", "--mqtt", broker.url(), "--mqtt-id", "gw",
                 "--json", "--http", QString::number(port)});
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(fetch(base + "/healthz").first, 200, 5000);
        sim.command("vanish");
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("every station is away"), 5000);
        const auto [code, why] = fetch(base + "/healthz");
        QCOMPARE(code, 503);
        QVERIFY2(why.contains("the line " + sim.link() + " is away"), qPrintable(why));
        QVERIFY(httpGet(base + "/metrics").contains(QRegularExpression("qh74t20_line_up\\{[^}]*\\} 0")));
        QTRY_COMPARE(sub.on("qh74t20/gw/1/status").value(1).section(u' ', 2), QString("offline"));
        QCOMPARE(stationsOf(port)["bus"].toObject()["line"].toString(), QString("away"));
        sim.command("return");
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("is open again"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(fetch(base + "/healthz").first, 200, 5000);
        QTRY_COMPARE(sub.on("qh74t20/gw/1/status").value(2).section(u' ', 2), QString("online"));
        QVERIFY(httpGet(base + "/metrics").contains(QRegularExpression("qh74t20_line_reopened_total\\{[^}]*\\} 1")));
        QTest::qWait(1000);
        const QString err = w.interrupt();
        QTest::qWait(500);
        QStringList printed;
        for (const QByteArray& line : w.process.readAllStandardOutput().split('\n'))
            if (const QJsonObject o = QJsonDocument::fromJson(line).object(); !o.isEmpty() && !o.contains("event"))
                printed << o["time"].toString();
        QStringList published;
        for (const QString& m : sub.on("qh74t20/gw/1/state"))
            if (const QString time = payloadOf(m)["time"].toString(); !published.contains(time))
                published << time;
        QVERIFY2(printed.size() >= 5, qPrintable(err));
        QCOMPARE(published, printed);
        QCOMPARE(err.count("the port failed"), 1);
    }

    // The stations as JSON, each as the simulator holds it; a station that never
    // answered has no illuminance.
    void stationsAsJson()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321"});
        const int port = freePort();
        Watch w({"--station", "1-2,7", "--port", sim.link(), "--interval", "50", "--timeout", "50",
                 "--http", QString::number(port)});
        QTRY_VERIFY_WITH_TIMEOUT(stationsOf(port)["stations"].toArray().at(2).toObject()["last_reply"].toString() == "no_reply", 5000);
        const QJsonObject all = stationsOf(port);
        const QJsonArray rows = all["stations"].toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].toObject()["illuminance"].toDouble(), 123.4);
        QCOMPARE(rows[1].toObject()["illuminance_raw"].toInt(), 4321);
        QCOMPARE(rows[1].toObject()["state"].toString(), QString("answering"));
        QVERIFY(rows[2].toObject()["illuminance"].isNull());
        QCOMPARE(rows[2].toObject()["state"].toString(), QString("never"));
        const QJsonObject bus = all["bus"].toObject();
        QCOMPARE(bus["port"].toString(), sim.link());
        QCOMPARE(bus["baud"].toInt(), 9600);
        QCOMPARE(bus["answering"].toInt(), 2);
        QVERIFY(bus["readings_per_second"].toDouble() > 0);
        QCOMPARE(bus["broker"].toString(), QString("off"));
        for (const char* key : {"requests", "replies", "no_reply", "rejected", "response_ms", "last_reading"})
            QVERIFY2(rows[0].toObject().contains(key), key);
        w.interrupt();
    }

    // The status page in a real headless browser: after its update, its table holds what
    // the simulator's sensors hold. The screenshot is kept beside the test's output.
    void statusPageInABrowser()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321", "--device", "3:777"});
        sim.command("unplug 3 after 3");
        const int port = freePort();
        const int modbus = freePort();
        Watch w({"--station", "1-3", "--port", sim.link(), "--interval", "200", "--timeout", "50",
                 "--http", QString::number(port), "--serve", QString::number(modbus)});
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        // A SCADA reading through the watch, listed under its clients.
        QTcpSocket scada;
        QTRY_VERIFY([&] {
            scada.abort();
            scada.connectToHost(QHostAddress::LocalHost, quint16(modbus));
            return scada.waitForConnected(200);
        }());
        const QString scadaAddress = QStringLiteral("127.0.0.1:%1").arg(scada.localPort());
        QTRY_COMPARE_WITH_TIMEOUT(stationsOf(port)["stations"].toArray().at(2).toObject()["state"].toString(),
                                  QString("away"), 10000);
        QTemporaryDir profile;
        const QStringList common = headlessChromium(profile, 3000);
        QProcess browser;
        browser.start("chromium", common + QStringList{"--dump-dom", url});
        QVERIFY(browser.waitForFinished(60000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        // The stations' table; the alarms above it list station 3 too.
        const QString table = dom.mid(dom.indexOf("id=\"stations\""));
        auto row = [&](int station) {
            const QRegularExpression tr(QStringLiteral("<tr[^>]*><td>%1</td>(.*?)</tr>").arg(station));
            return tr.match(table).captured(0);
        };
        QVERIFY2(row(1).contains("<td>123.4</td>") && row(1).contains("正常"), qPrintable(dom));
        QVERIFY2(row(2).contains("<td>432.1</td>"), qPrintable(dom));
        // Away: its last value greyed, with its age.
        QVERIFY2(row(3).contains("class=\"stale\"") && row(3).contains("77.7（") && row(3).contains("无应答"),
                 qPrintable(row(3)));
        QVERIFY2(dom.contains("站数：</b>3") && dom.contains("应答：</b>2"), qPrintable(dom));
        QVERIFY2(dom.contains("<div id=\"clients\">") && dom.contains("<td class=\"state\">" + scadaAddress + "</td>"),
                 qPrintable(dom));
        // Nothing from outside the service.
        const QString page = httpGet(url);
        QVERIFY(!page.contains("http://") && !page.contains("https://") && !page.contains("//cdn"));

        const QString shot = QDir::current().filePath("status-page.png");
        QFile::remove(shot);
        QProcess screenshot;
        screenshot.start("chromium", common + QStringList{"--window-size=420,640", "--screenshot=" + shot, url});
        QVERIFY(screenshot.waitForFinished(60000));
        QVERIFY2(QFile(shot).size() > 1000, qPrintable(shot));
        qInfo("status page: %s", qPrintable(shot));

        // The line away: no station is 正常, each says why, as the API's state does.
        sim.command("vanish");
        QTRY_COMPARE_WITH_TIMEOUT(stationsOf(port)["bus"].toObject()["line"].toString(), QString("away"), 10000);
        browser.start("chromium", common + QStringList{"--dump-dom", url});
        QVERIFY(browser.waitForFinished(60000));
        const QString away = QString::fromUtf8(browser.readAllStandardOutput());
        // With since when, for those that answered before.
        QCOMPARE(away.count(QRegularExpression("<td class=\"state\">线路断开(（自 \\d\\d:\\d\\d:\\d\\d 起）)?</td>")), 3);
        QVERIFY2(!away.contains("正常"), qPrintable(away));
        w.interrupt();
    }

    // The page in a browser far from the gateway: every time on it is the gateway's, its
    // offset said once, never the browser's.
    void pageInTheGatewaysTime()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2"});
        sim.command("unplug 2 after 2");
        const int port = freePort();
        QProcessEnvironment gateway = QProcessEnvironment::systemEnvironment();
        gateway.insert("TZ", "Asia/Shanghai");
        Watch w({"--station", "1-2", "--port", sim.link(), "--interval", "200", "--timeout", "50", "--http",
                 QString::number(port)},
                gateway);
        QTRY_COMPARE_WITH_TIMEOUT(stationsOf(port)["stations"].toArray().at(1).toObject()["state"].toString(),
                                  QString("away"), 10000);
        QTemporaryDir profile;
        QProcess browser;
        QProcessEnvironment far = QProcessEnvironment::systemEnvironment();
        far.insert("TZ", "America/New_York");
        browser.setProcessEnvironment(far);
        browser.start("chromium", headlessChromium(profile, 3000) +
                                      QStringList{"--dump-dom", QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        QVERIFY(browser.waitForFinished(60000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        const QDateTime shanghai = QDateTime::currentDateTimeUtc().addSecs(8 * 3600);
        const QRegularExpressionMatch updated =
            QRegularExpression("更新于 (\\d\\d:\\d\\d:\\d\\d)（网关时间，UTC\\+08:00）").match(dom);
        QVERIFY2(updated.hasMatch(), qPrintable(dom));
        const QTime shown = QTime::fromString(updated.captured(1), "HH:mm:ss");
        QVERIFY2(std::abs(shown.secsTo(shanghai.time())) < 120 || std::abs(shown.secsTo(shanghai.time())) > 86400 - 120,
                 qPrintable(updated.captured(0)));
        // The away station's since when and its alarm's start, in the gateway's time too.
        const QString since = stationsOf(port)["stations"].toArray().at(1).toObject()["state_since"].toString();
        QVERIFY2(since.endsWith("+08:00"), qPrintable(since));
        QVERIFY2(dom.contains("（自 " + since.mid(11, 8) + " 起）"), qPrintable(dom));
        QVERIFY2(dom.contains(since.left(10) + " " + since.mid(11, 8) + "（"), qPrintable(dom));
        w.interrupt();
    }

    // HEAD answers as GET does, without a body; any other method is not allowed.
    void methods()
    {
        SimProcess sim({"--lux", "1234"});
        const int port = freePort();
        Watch w({"--port", sim.link(), "--interval", "100", "--http", QString::number(port)});
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(fetch(base + "/healthz").first, 200, 5000);
        auto curl = [](const QStringList& args) {
            QProcess p;
            p.start("curl", QStringList{"--silent", "--max-time", "5", "--include"} + args);
            p.waitForFinished(10000);
            return QString::fromUtf8(p.readAllStandardOutput());
        };
        const QString head = curl({"--head", base + "/healthz"});
        QVERIFY2(head.startsWith("HTTP/1.1 200") && head.contains("Content-Length: 3"), qPrintable(head));
        QVERIFY2(!head.contains("\r\n\r\nok"), qPrintable(head));
        const QString post = curl({"--request", "POST", base + "/healthz"});
        QVERIFY2(post.startsWith("HTTP/1.1 405") && post.contains("Allow: GET, HEAD"), qPrintable(post));
        QVERIFY(curl({"--request", "DELETE", base + "/metrics"}).startsWith("HTTP/1.1 405"));
        QVERIFY(curl({base + "/nothing"}).startsWith("HTTP/1.1 404"));
        w.interrupt();
    }

    // Connections that never finish a request, far more than the listener takes: the
    // health check is answered all the same, the watch holds a bounded number of them,
    // and each is closed within a few seconds.
    void aListenerThatCannotBeStarved()
    {
        SimProcess sim({"--lux", "1234"});
        const int port = freePort();
        Watch w({"--port", sim.link(), "--interval", "100", "--http", QString::number(port)});
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        QTRY_COMPARE_WITH_TIMEOUT(fetch(base + "/healthz").first, 200, 5000);
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 200; ++i) {
            auto s = std::make_unique<QTcpSocket>();
            s->connectToHost(QHostAddress::LocalHost, quint16(port));
            s->write("GET /healthz HTTP/1.1\r\nHost: x\r\n");
            idle.push_back(std::move(s));
        }
        QTest::qWait(200);
        QVERIFY2(openFiles(w.process.processId()) < 150, qPrintable(QString::number(openFiles(w.process.processId()))));
        QProcess curl;
        curl.start("curl", {"--silent", "--max-time", "30", "--write-out", "%{http_code}", "--output", "/dev/null",
                            base + "/healthz"});
        QVERIFY(QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 40000));
        QCOMPARE(QString::fromUtf8(curl.readAllStandardOutput()), QString("200"));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.begin(), idle.end(),
                                             [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; }),
                                 40000);
        w.interrupt();
    }

    // systemd's notify protocol: ready once the line is open, the watchdog petted while
    // the rounds go on and never while the loop stands still, a status line to read.
    void notifyProtocol()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321"});
        NotifySocket notify;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NOTIFY_SOCKET", notify.path());
        env.insert("WATCHDOG_USEC", "1000000");
        Watch w({"--station", "1-2", "--port", sim.link(), "--interval", "100"}, env);
        QStringList said;
        QTRY_VERIFY_WITH_TIMEOUT((said += notify.take()).join('|').contains("READY=1"), 5000);
        QVERIFY2(said.join('|').contains(QRegularExpression("STATUS=2 stations, [0-2] answering")), qPrintable(said.join('|')));
        said.clear();
        QTRY_VERIFY_WITH_TIMEOUT((said += notify.take()).join('|').count("WATCHDOG=1") >= 3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT((said += notify.take()).join('|').contains("STATUS=2 stations, 2 answering"), 10000);
        const qsizetype pets = said.join('|').count("WATCHDOG=1");
        // The loop stands still: no pet.
        ::kill(w.process.processId(), SIGSTOP);
        QTest::qWait(1500);
        QVERIFY(!notify.take().join('|').contains("WATCHDOG=1"));
        ::kill(w.process.processId(), SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT((said += notify.take()).join('|').count("WATCHDOG=1") > pets, 3000);
        // A bad configuration never says ready.
        NotifySocket other;
        env.insert("NOTIFY_SOCKET", other.path());
        Watch bad({"--port", "/dev/qh74t20-no-such-port"}, env);
        QVERIFY(bad.process.waitForFinished(5000));
        QCOMPARE(bad.process.exitCode(), 5);
        QVERIFY(!other.take().join('|').contains("READY=1"));
        w.interrupt();
    }

    // SIGHUP reads the configuration again: a station added is read and announced, one
    // taken out loses its announcement; a configuration refused keeps the running one.
    void reload()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321", "--device", "3:777"});
        Broker broker;
        Subscriber sub(broker, "homeassistant/#");
        QTemporaryDir dir;
        auto config = [&](const QString& stations, const QString& extra = QString()) {
            return writeFile(dir, "site.conf",
                             QStringLiteral("port = %1\nstation = %2\ninterval = 100\ntimeout = 50\n"
                                            "mqtt = %3\nmqtt-id = gw\nha-discovery = homeassistant\n%4")
                                 .arg(sim.link(), stations, broker.url(), extra)
                                 .toUtf8());
        };
        const QString path = config("1-2");
        Watch w({"--config", path, "--json"});
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: connected"), 5000);
        QTRY_COMPARE(sub.messages().size(), 4); // each station's sensor and problem
        config("1,3");
        ::kill(w.process.processId(), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("configuration read again"), 5000);
        w.process.readAllStandardOutput();
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).contains("\"station\":3"), 5000);
        // Station 2's announcement taken back (empty and retained), station 3's made.
        QTRY_VERIFY(sub.messages().contains("1 homeassistant/sensor/qh74t20_gw/station_2/config ") ||
                    sub.messages().contains("0 homeassistant/sensor/qh74t20_gw/station_2/config "));
        QVERIFY(retained(broker).filter("station_2").isEmpty());
        QCOMPARE(retained(broker).filter("homeassistant/sensor/qh74t20_gw/station_3/config").size(), 1);

        config("1,3", "speed = 9\n");
        ::kill(w.process.processId(), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("reload refused, the running configuration kept"), 5000);
        QVERIFY(w.errorSoFar().contains("unknown key \"speed\""));
        QCOMPARE(w.process.state(), QProcess::Running);
        w.process.readAllStandardOutput();
        out.clear();
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).contains("\"station\":3"), 5000);
        const QString err = w.interrupt();
        QVERIFY2(err.contains("station 3: ") && !err.contains("station 2: "), qPrintable(err));
    }

    // SIGHUP with another QoS or another broker while readings flow as fast as the line
    // allows, the broker quick or standing still a moment: the brokers hear every reading
    // the watch printed, once, and each station's in the order of the readings' own
    // times, across the old connection and the new.
    void reloadTheBrokerWhileReadingsFlow_data()
    {
        QTest::addColumn<bool>("otherBroker");
        QTest::addColumn<bool>("standsStill");
        QTest::newRow("another QoS") << false << false;
        QTest::newRow("another broker") << true << false;
        QTest::newRow("another QoS, the broker still a moment") << false << true;
    }
    void reloadTheBrokerWhileReadingsFlow()
    {
        QFETCH(bool, otherBroker);
        QFETCH(bool, standsStill);
        SimProcess sim({"--device", "1:1234", "--device", "2:4321", "--device", "3:777"});
        Broker first;
        Broker second;
        Subscriber hearsFirst(first, "qh74t20/gw/+/state");
        Subscriber hearsSecond(second, "qh74t20/gw/+/state");
        QTemporaryDir dir;
        auto config = [&](const Broker& broker, int qos) {
            return writeFile(dir, "site.conf",
                             QStringLiteral("port = %1\nstation = 1-3\ninterval = 0\ntimeout = 50\n"
                                            "mqtt = %2\nmqtt-id = gw\nmqtt-qos = %3\n")
                                 .arg(sim.link(), broker.url())
                                 .arg(qos)
                                 .toUtf8());
        };
        Watch w({"--config", config(first, 1), "--json"});
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("mqtt: connected"), 5000);
        // Readings flowing on the first connection, then on the second.
        QString printedText;
        auto printedLines = [&] {
            printedText += QString::fromUtf8(w.process.readAllStandardOutput());
            return printedText.count(u'\n');
        };
        QTRY_VERIFY_WITH_TIMEOUT(printedLines() >= 100, 10000);
        config(otherBroker ? second : first, 2);
        if (standsStill)
            first.pause();
        ::kill(w.process.processId(), SIGHUP);
        if (standsStill) {
            QTest::qWait(500); // how long it stands still: the fault itself, nothing to await
            first.resume();
        }
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("configuration read again"), 5000);
        // The new connection, and no other: the old one was not thrown off the broker.
        QTRY_VERIFY2_WITH_TIMEOUT(w.errorSoFar().count("mqtt: connected") == 2, qPrintable(w.errorSoFar()), 5000);
        const qsizetype before = printedLines();
        QTRY_VERIFY_WITH_TIMEOUT(printedLines() >= before + 100, 10000);
        const QString err = w.interrupt();
        QCOMPARE(w.process.exitCode(), 0);

        QStringList printed;
        printedLines();
        for (const QString& line : printedText.split(u'\n', Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            printed << QStringLiteral("%1 %2").arg(o["station"].toInt()).arg(o["time"].toString());
        }
        QVERIFY2(printed.size() > 30, qPrintable(err));
        // What the subscribers heard, in the order they heard it, and whether each
        // station's came in the order of its times.
        bool inOrder = true;
        auto heard = [&] {
            QStringList all;
            QHash<int, QString> last;
            inOrder = true;
            for (Subscriber* sub : {&hearsFirst, &hearsSecond})
                for (const QString& m : sub->messages()) {
                    const QJsonObject o = payloadOf(m);
                    const int station = o["station"].toInt();
                    const QString time = o["time"].toString();
                    inOrder = inOrder && time > last.value(station);
                    last[station] = time;
                    all << QStringLiteral("%1 %2").arg(station).arg(time);
                }
            return all;
        };
        QTRY_COMPARE_WITH_TIMEOUT(heard().size(), printed.size(), 5000);
        QStringList all = heard();
        QVERIFY2(inOrder, qPrintable(all.join(u'\n')));
        all.sort();
        printed.sort();
        QCOMPARE(all, printed);
        QVERIFY(hearsSecond.messages().isEmpty() != otherBroker);
    }
};

QTEST_GUILESS_MAIN(TestCliService)
#include "tst_cli_service.moc"
