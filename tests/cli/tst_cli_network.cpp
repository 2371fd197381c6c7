// The command line on buses that are not on this computer: behind ser2net (Debian's) as
// a serial server, behind a forwarding stand-in of the test's own for the faults ser2net
// does not make and for a DTU that dials in, and behind Modbus TCP gateways (a stand-in
// in front of the simulator, and Debian's pymodbus as a peer we did not write).

#include "support/broker.h"
#include "support/clirun.h"
#include "support/helper.h"
#include "support/notifysocket.h"
#include "support/ser2net.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

namespace {

QList<int> rawOf(const Run& r)
{
    QList<int> raw;
    for (const QJsonObject& o : r.json())
        raw << o["raw"].toArray().at(0).toInt();
    return raw;
}

} // namespace

class TestCliNetwork : public QObject {
    Q_OBJECT
private slots:
    // What the commands give over a serial server is what they give on the line.
    void overASerialServer()
    {
        SimProcess sim({"--device", "1:1111", "--device", "2:2222", "--pace"});
        Ser2net server(sim.link());
        const Run onLine = cli({"read", "--station", "2", "--port", sim.link()});
        const Run overTcp = cli({"read", "--station", "2", "--port", server.url()});
        QCOMPARE(overTcp.exitCode, 0);
        auto registersOf = [](const QString& out) { return out.section(u'\n', 1); };
        QCOMPARE(registersOf(overTcp.out), registersOf(onLine.out));

        Run r = cli({"watch", "--station", "1-2", "--port", server.url(), "--count", "3", "--interval", "0", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(rawOf(r), QList<int>({1111, 2222, 1111, 2222, 1111, 2222}));
        QVERIFY2(r.err.contains(QRegularExpression("timeout \\d+ ms")), qPrintable(r.err));

        r = cli({"scan", "--port", server.url(), "--to", "4"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains("only 9600 baud is swept"), qPrintable(r.err));
        QCOMPARE(r.out.count("station "), 2);

        QCOMPARE(cli({"set", "range_coefficient", "12345", "--station", "1", "--port", server.url()}).exitCode, 0);
        QCOMPARE(mbpoll(sim.link(), 1, 2), 12345);
        QTemporaryDir dir;
        const QString backup = dir.filePath("s1.json");
        QCOMPARE(cli({"backup", "--station", "1", "--port", server.url(), "--out", backup}).exitCode, 0);
        QVERIFY(QFile(backup).size() > 100);
        r = cli({"commission", writeFile(dir, "plan.csv", "station,new_station,display_max\n2,7,30000\n"),
                 "--port", server.url()});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("2,2,7,done"), qPrintable(r.out));
        QCOMPARE(mbpoll(sim.link(), 7, 8), 30000);
    }

    // The serial server restarts in the middle of a watch: the line is away meanwhile,
    // readings resume within the back-off, and none is counted twice.
    void serialServerRestarted()
    {
        SimProcess sim({"--device", "1:1111", "--pace"});
        auto server = std::make_unique<Ser2net>(sim.link());
        Watch w({"--port", server->url(), "--interval", "100", "--json"});
        QTRY_VERIFY_WITH_TIMEOUT(w.process.bytesAvailable() > 0, 5000);
        server->stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("every station is away"), 5000);
        QTest::qWait(1500);
        server->start();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("is open again"), 40000);
        QTest::qWait(800);
        const QString err = w.interrupt();
        QStringList times;
        for (const QByteArray& line : w.process.readAllStandardOutput().split('\n'))
            if (const QJsonObject o = QJsonDocument::fromJson(line).object(); !o.isEmpty() && !o.contains("event"))
                times << o["time"].toString();
        QStringList sorted = times;
        sorted.removeDuplicates();
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(times, sorted); // in order, none twice
        const QRegularExpressionMatch m = QRegularExpression("^watch: (\\d+) requests, (\\d+) replies", QRegularExpression::MultilineOption).match(err);
        QVERIFY2(m.hasMatch(), qPrintable(err));
        QCOMPARE(m.captured(2).toInt(), times.size());
    }

    // --count N is N readings of each station, then the summary, however the rounds are
    // cut by the line going away.
    void countThroughAReconnect()
    {
        SimProcess sim({"--device", "1:1111", "--device", "2:2222", "--device", "3:3333", "--pace"});
        Ser2net server(sim.link());
        Watch w({"--port", server.url(), "--station", "1-3", "--interval", "0", "--count", "40", "--json"});
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).count('\n') >= 4, 10000);
        server.stop();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("every station is away"), 5000);
        server.start();
        QVERIFY(w.process.waitForFinished(60000));
        out += w.process.readAllStandardOutput();
        QHash<int, int> readings;
        for (const QByteArray& line : out.toUtf8().split('\n'))
            if (const QJsonObject o = QJsonDocument::fromJson(line).object(); !o.isEmpty() && !o.contains("event"))
                ++readings[o["station"].toInt()];
        QCOMPARE(readings, (QHash<int, int>{{1, 40}, {2, 40}, {3, 40}}));
    }

    // However the stream comes (split at every byte, two replies in one piece, the
    // request echoed first, replies later than the timeout), no reply is read as
    // another request's: every value is the one its station holds.
    void faultsOfAStream_data()
    {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<int>("readings"); // at least; 0: none, and the timeout is said
        QTest::newRow("split at every byte") << QStringList{"--split"} << 20;
        // Every other reply held until the next one: that one comes after its timeout.
        QTest::newRow("two replies merged") << QStringList{"--merge"} << 3;
        QTest::newRow("echo of the request") << QStringList{"--echo"} << 20;
        QTest::newRow("1.2 x the timeout late") << QStringList{"--late", "240"} << 0;
    }

    void faultsOfAStream()
    {
        QFETCH(QStringList, faults);
        QFETCH(int, readings);
        SimProcess sim({"--device", "1:1111", "--device", "2:2222", "--device", "3:3333"});
        const int port = freePort();
        Helper forwarder("python3", QStringList{supportScript("line_forwarder.py"), "server",
                                                QString::number(port), QFileInfo(sim.link()).canonicalFilePath()} +
                                        faults);
        QVERIFY(forwarder.isReady());
        const Run r = cli({"watch", "--station", "1-3", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port),
                           "--count", "8", "--interval", "0", "--timeout", "200", "--json"});
        for (const QJsonObject& o : r.json())
            QCOMPARE(o["raw"].toArray().at(0).toInt(), 1111 * o["station"].toInt());
        QVERIFY2(r.json().size() >= readings, qPrintable(r.err));
        if (readings == 0)
            QVERIFY2(r.err.contains("raise --timeout"), qPrintable(r.err));
    }

    // A serial server that hands each request back before the reply: a write is answered
    // only by the copy that follows its echo. set reads back once the reply has come, with
    // no request on the line while it was due; an address change to a station where no
    // sensor is finds no reply; a client's write through the watch to such a station gets
    // exception 0x0B, and the watch's log says so.
    void anEchoIsNoReply()
    {
        SimProcess sim({"--device", "1:1111", "--pace"});
        const int port = freePort();
        Helper forwarder("python3", {supportScript("line_forwarder.py"), "server", QString::number(port),
                                     QFileInfo(sim.link()).canonicalFilePath(), "--echo"});
        QVERIFY(forwarder.isReady());
        const QString url = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
        Run r = cli({"set", "range_coefficient", "12345", "--station", "1", "--retries", "0", "--port", url});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(sim.query("clashes", "clashes").value(2), QString("0"));
        QCOMPARE(sim.query("get 2", "reg").value(2), QString("12345"));
        r = cli({"address", "20", "--station", "9", "--port", url + "?echo=1"});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("no reply"), qPrintable(r.err));

        const int serve = freePort();
        Watch w({"--port", url, "--station", "1", "--interval", "200", "--serve", QString::number(serve),
                 "--serve-writes", "parameters", "--json"});
        QVERIFY(listening(serve));
        QTRY_VERIFY_WITH_TIMEOUT(w.process.bytesAvailable() > 0, 10000); // a read: the echo is known
        QProcess mbpollTcp;
        mbpollTcp.setProcessChannelMode(QProcess::MergedChannels);
        mbpollTcp.start("mbpoll", {"-m", "tcp", "-p", QString::number(serve), "-0", "-1", "-o", "3", "-a", "9",
                                   "-r", "2567", "127.0.0.1", "30000"});
        QVERIFY(QTest::qWaitFor([&] { return mbpollTcp.state() == QProcess::NotRunning; }, 20000));
        const QString said = QString::fromUtf8(mbpollTcp.readAll());
        QVERIFY2(said.contains("Target device failed to respond"), qPrintable(said));
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("to station 9: no reply"), 5000);
        QVERIFY2(!w.err.contains("written"), qPrintable(w.err));
        w.interrupt();
        QCOMPARE(sim.query("clashes", "clashes").value(2), QString("0"));
    }

    // A DTU dials in with its registration and sends heartbeats: the watch reads through
    // it; another that does not register so is refused; the DTU that dials in again
    // takes the line back.
    void dtuDialsIn()
    {
        SimProcess sim({"--device", "1:1111", "--device", "2:2222"});
        const QString device = QFileInfo(sim.link()).canonicalFilePath();
        const int port = freePort();
        Watch w({"--port", QStringLiteral("listen://%1").arg(port), "--dtu-id", "DTU-0042",
                 "--dtu-heartbeat", "HB", "--station", "1-2", "--interval", "100", "--json"});
        QVERIFY(bound(port));
        auto dtu = std::make_unique<Helper>(
            "python3", QStringList{supportScript("line_forwarder.py"), "dtu", "127.0.0.1", QString::number(port),
                                   device, "--id", "DTU-0042", "--heartbeat", "HB", "--every", "0.05"});
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).count('\n') >= 6, 10000);
        Helper stranger("python3", {supportScript("line_forwarder.py"), "dtu", "127.0.0.1", QString::number(port),
                                    device, "--id", "OTHER-01"});
        QTRY_VERIFY_WITH_TIMEOUT(stranger.output().contains("hung up"), 15000);
        dtu.reset();
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("every station is away"), 5000);
        dtu = std::make_unique<Helper>(
            "python3", QStringList{supportScript("line_forwarder.py"), "dtu", "127.0.0.1", QString::number(port),
                                   device, "--id", "DTU-0042", "--heartbeat", "HB", "--every", "0.05"});
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("is open again"), 5000);
        out.clear();
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).count('\n') >= 4, 10000);
        const QString err = w.interrupt();
        out += w.process.readAllStandardOutput();
        for (const QByteArray& line : out.toUtf8().split('\n'))
            if (const QJsonObject o = QJsonDocument::fromJson(line).object(); !o.isEmpty() && !o.contains("event"))
                QCOMPARE(o["raw"].toArray().at(0).toInt(), 1111 * o["station"].toInt());
        QVERIFY2(!err.contains(" rejected (") , qPrintable(err)); // the heartbeats were no frames
    }

    // With no DTU yet the watch starts all the same, ready with a status that says it
    // waits and /healthz 503 for that reason, and takes the DTU when it dials in.
    void noDtuYet()
    {
        SimProcess sim({"--device", "1:1111"});
        const int port = freePort();
        const int http = freePort();
        NotifySocket notify;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NOTIFY_SOCKET", notify.path());
        Watch w({"--port", QStringLiteral("listen://%1").arg(port), "--interval", "100", "--http",
                 QString::number(http), "--json"},
                env);
        QStringList said;
        QTRY_VERIFY_WITH_TIMEOUT((said += notify.take()).join('|').contains("READY=1"), 10000);
        QVERIFY2(said.join('|').contains("waiting for the DTU"), qPrintable(said.join('|')));
        const auto [status, why] = fetch(QStringLiteral("http://127.0.0.1:%1/healthz").arg(http));
        QCOMPARE(status, 503);
        QVERIFY2(why.contains(QStringLiteral("waiting for a DTU to dial in to listen://127.0.0.1:%1").arg(port)),
                 qPrintable(why));
        Helper dtu("python3", {supportScript("line_forwarder.py"), "dtu", "127.0.0.1", QString::number(port),
                               QFileInfo(sim.link()).canonicalFilePath()});
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).count('\n') >= 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(fetch(QStringLiteral("http://127.0.0.1:%1/healthz").arg(http)).first, 200, 5000);
        w.interrupt();
    }

    // A connection to a listen:// port (a port scanner's) that says nothing while the DTU
    // there answers takes nothing: the line stays.
    void aDtuKeepsTheLine()
    {
        SimProcess sim({"--device", "1:1111"});
        const int port = freePort();
        Watch w({"--port", QStringLiteral("listen://%1").arg(port), "--interval", "100", "--json"});
        QVERIFY(bound(port));
        Helper dtu("python3", {supportScript("line_forwarder.py"), "dtu", "127.0.0.1", QString::number(port),
                               QFileInfo(sim.link()).canonicalFilePath()});
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).count('\n') >= 3, 10000);
        QTcpSocket stranger;
        stranger.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(stranger.waitForConnected(5000));
        QTest::qWait(300);
        stranger.disconnectFromHost();
        out.clear();
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).count('\n') >= 10, 10000);
        const QString err = w.interrupt();
        QVERIFY2(!err.contains("away"), qPrintable(err));
    }

    // The DTU's registration admits it, and so is a secret: never on standard error, in a
    // label of /metrics, in /api/stations or in the default MQTT id; the port is shown with
    // it masked.
    void theRegistrationIsASecret()
    {
        SimProcess sim({"--device", "1:1111"});
        Broker broker;
        Subscriber sub(broker, "#");
        const int port = freePort();
        const int http = freePort();
        const QString secret = "SECRET-4711";
        Watch w({"--port", QStringLiteral("listen://%1").arg(port), "--dtu-id", secret, "--interval", "100",
                 "--http", QString::number(http), "--mqtt", broker.url(), "--json"});
        QVERIFY(bound(port));
        Helper dtu("python3", {supportScript("line_forwarder.py"), "dtu", "127.0.0.1", QString::number(port),
                               QFileInfo(sim.link()).canonicalFilePath(), "--id", secret});
        QString out;
        QTRY_VERIFY_WITH_TIMEOUT((out += w.process.readAllStandardOutput()).count('\n') >= 3, 10000);
        const QString metrics = httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(http));
        const QString stations = httpGet(QStringLiteral("http://127.0.0.1:%1/api/stations").arg(http));
        QVERIFY2(stations.contains(QStringLiteral("listen://127.0.0.1:%1?dtu-id=***").arg(port)), qPrintable(stations));
        QTRY_VERIFY_WITH_TIMEOUT(!sub.messages().isEmpty(), 10000);
        const QString err = w.interrupt();
        for (const QString& seen : {metrics, stations, err, out, sub.messages().join('\n')})
            QVERIFY2(!seen.contains(secret), qPrintable(seen));
    }

    // A Modbus TCP gateway in front of the line: the station is the unit id, and what
    // the commands give is what they give on the line.
    void throughAGateway()
    {
        SimProcess sim({"--device", "1:1111", "--device", "2:2222"});
        const int port = freePort();
        Helper gateway("python3", {supportScript("modbus_gateway.py"), QString::number(port),
                                   QFileInfo(sim.link()).canonicalFilePath()});
        QVERIFY(gateway.isReady());
        const QString url = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port);
        Run r = cli({"watch", "--station", "1-2", "--port", url, "--count", "3", "--interval", "0", "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(rawOf(r), QList<int>({1111, 2222, 1111, 2222, 1111, 2222}));
        QCOMPARE(cli({"set", "display_min", "17", "--station", "2", "--port", url}).exitCode, 0);
        QCOMPARE(mbpoll(sim.link(), 2, 7), 17);
    }

    // A gateway says "nobody there" (exception 0x0B) for an address where no sensor is:
    // no reply everywhere, in the gateway's words, never a sensor that refused.
    void aGatewaysNobodyThere()
    {
        SimProcess sim({"--device", "1:1111", "--device", "2:2222", "--device", "3:3333"});
        const int port = freePort();
        Helper gateway("python3", {supportScript("modbus_gateway.py"), QString::number(port),
                                   QFileInfo(sim.link()).canonicalFilePath(), "100"});
        QVERIFY(gateway.isReady());
        const QString url = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port);
        Run r = cli({"scan", "--port", url, "--to", "20"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out.count("station "), 3);
        r = cli({"read", "--station", "9", "--port", url});
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains("no reply from station 9") && r.err.contains("gateway target device failed to respond"),
                 qPrintable(r.err));
        // A watch asks such a station less and less often, and counts it as no reply.
        r = cli({"watch", "--station", "1,9", "--port", url, "--count", "8", "--interval", "0"});
        QVERIFY2(r.err.contains("station 9: 3 requests, 0 replies, 3 no reply, 0 rejected"), qPrintable(r.err));
        // Said after the watch gave up, it is still no reply, and no advice to wait longer.
        r = cli({"watch", "--station", "1,9", "--port", url, "--count", "4", "--interval", "300", "--timeout", "30"});
        QVERIFY2(!r.err.contains("raise --timeout") && !r.err.contains("late"), qPrintable(r.err));
    }

    // Against Debian's pymodbus as the Modbus TCP server: its registers, and its refusal.
    void againstPymodbus()
    {
        const int port = freePort();
        Helper server("/usr/bin/python3", {supportScript("modbus_server.py"), QString::number(port)});
        QVERIFY(server.isReady());
        const QString url = QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port);
        Run r = cli({"read", "--station", "2", "--port", url, "--json"});
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.json().value(0)["raw"].toArray().at(0).toInt(), 2222);
        QCOMPARE(r.json().value(0)["illuminance"].toDouble(), 222.2);
        r = cli({"read", "--station", "1", "--start", "9", "--count", "2", "--port", url});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("illegal data address"), qPrintable(r.err));
    }

    // A network port's name is checked before anything is sent; one that is not there
    // is a port error with the reason.
    void networkPortNames()
    {
        Run r = cli({"read", "--port", "tcp://nowhere"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains("is not tcp://HOST:PORT"), qPrintable(r.err));
        r = cli({"read", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(freePort())});
        QCOMPARE(r.exitCode, 5);
        QVERIFY2(r.err.contains("Connection refused"), qPrintable(r.err));
        qputenv("QH74T20_PORTS", QStringLiteral("COM5=modbus-tcp://127.0.0.1:%1").arg(freePort()).toUtf8());
        r = cli({"read", "--port", "COM5"});
        qunsetenv("QH74T20_PORTS");
        QCOMPARE(r.exitCode, 5);
        QVERIFY2(r.err.contains("cannot open modbus-tcp://"), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestCliNetwork)
#include "tst_cli_network.moc"
