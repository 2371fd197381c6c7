// The watch as the bus's one master, serving Modbus TCP: mbpoll (-m tcp) and Debian's
// pymodbus as clients we did not write, the simulator's own count of requests that
// came while the line was busy as the judge of the line.

#include "common/processmeter.h"
#include "support/clirun.h"
#include "support/helper.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDir>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A helper's whole output, once it has ended; the event loop turns meanwhile, so that
// the watch's own output is read and never holds it up.
QString runHelper(const QString& program, const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(program, args);
    (void)QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// mbpoll in TCP mode, once, writing values when given: what it said, its errors included.
QString mbpollTcp(int port, const QStringList& args, const QStringList& values = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("mbpoll", QStringList{"-m", "tcp", "-p", QString::number(port), "-0", "-1", "-o", "2"} +
                          args + QStringList{"127.0.0.1"} + values);
    (void)QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 15000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QStringList bus(int stations)
{
    QStringList args = {"--turnaround", "1"};
    for (int n = 1; n <= stations; ++n)
        args << "--device" << QStringLiteral("%1:%2").arg(n).arg(1111 * n % 65536);
    return args;
}

int openFiles(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).count()) - 2;
}

} // namespace

class TestCliServe : public QObject {
    Q_OBJECT
private slots:
    // Three clients asking flat out beside a watch of 30 stations: every reply is the
    // register its sensor holds, no request reached the line while another transaction
    // was under way or before the silence after it, and the watch's own rounds go on.
    void threeClientsBesideTheWatch()
    {
        SimProcess sim(bus(30));
        const int port = freePort();
        Watch w({"--station", "1-30", "--port", sim.link(), "--interval", "0", "--serve", QString::number(port),
                 "--json"});
        QVERIFY(listening(port));
        // The watch's own readings so far, and whether each was right.
        int own = 0;
        bool allRight = true;
        const auto ownReadings = [&] {
            for (const QByteArray& line : w.process.readAllStandardOutput().split('\n'))
                if (!line.isEmpty()) {
                    const QJsonObject o = QJsonDocument::fromJson(line).object();
                    allRight = allRight && quint16(o["raw"].toArray().at(0).toInt()) == quint16(1111 * o["station"].toInt());
                    ++own;
                }
            return own;
        };
        QTRY_VERIFY_WITH_TIMEOUT(ownReadings() > 0, 10000);
        QProcess poll1, poll2;
        for (QProcess* p : {&poll1, &poll2})
            p->start("mbpoll", {"-m", "tcp", "-p", QString::number(port), "-0", "-a", "1:30", "-r", "0", "-c", "1",
                                "-l", "10", "-o", "2", "127.0.0.1"});
        const QString mine = runHelper("/usr/bin/python3", {supportScript("modbus_client.py"), "pymodbus",
                                                           QString::number(port), "500", "3", "7", "30"});
        QVERIFY2(mine.trimmed() == "ok 500", qPrintable(mine));
        // The watch is never starved (its pace beside the clients is the benchmark's): its
        // own rounds go on, each reading right.
        const int before = own;
        QTRY_VERIFY_WITH_TIMEOUT(ownReadings() > before, 10000);
        QString outputs[2];
        for (int i = 0; i < 2; ++i) {
            QProcess* p = i == 0 ? &poll1 : &poll2;
            ::kill(p->processId(), SIGINT); // mbpoll says what it has, then ends
            p->waitForFinished(5000);
            outputs[i] = QString::fromUtf8(p->readAllStandardOutput());
        }
        int checked = 0;
        for (const QString& out : outputs) {
            const QRegularExpression reading("-- Polling slave (\\d+)[^\\n]*\\n\\[0\\]:\\s+(-?\\d+)");
            for (auto it = reading.globalMatch(out); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                QCOMPARE(quint16(m.captured(2).toInt()), quint16(1111 * m.captured(1).toInt()));
                ++checked;
            }
            QVERIFY2(!out.contains("failed"), qPrintable(out.right(500)));
        }
        QVERIFY2(checked > 100, qPrintable(QString::number(checked)));
        QCOMPARE(sim.query("clashes", "clashes").mid(0, 5), QStringList({"clashes", "overlapped", "0", "early", "0"}));
        ownReadings();
        QVERIFY(allRight);
        const QString err = w.interrupt();
        QVERIFY2(err.contains("watch: "), qPrintable(err));
    }

    // The gap kept after every reply (--gap), also when a round falls due while it runs
    // after a served request: the round waits for it.
    void aRoundDueInTheGapAfterAServedRequest()
    {
        SimProcess sim(bus(1) << "--pace"); // an exchange takes its 40 ms on the line
        const int port = freePort();
        Watch w({"--station", "1", "--port", sim.link(), "--interval", "150", "--gap", "30", "--serve",
                 QString::number(port), "--json"});
        QVERIFY(listening(port));
        const QString said = runHelper("/usr/bin/python3", {supportScript("modbus_client.py"), "poll",
                                                           QString::number(port), "3", "10", "1", "1"});
        QVERIFY2(said.contains(QRegularExpression("requests [1-9]\\d+ exceptions 0")), qPrintable(said));
        const QStringList clashes = sim.query("clashes", "clashes");
        QCOMPARE(clashes.mid(0, 5), QStringList({"clashes", "overlapped", "0", "early", "0"}));
        QVERIFY2(clashes.value(6).toDouble() >= 29, qPrintable(clashes.join(' ')));
        w.interrupt();
        // The rounds went on meanwhile, each late by one served exchange at most.
        QVERIFY2(w.process.readAllStandardOutput().count('\n') >= 12, qPrintable(w.err));
    }

    // What a Modbus client understands: a station that does not answer, 0x0B within the
    // timeout; the sensor's own refusal passed through; a broadcast refused; a queue too
    // long, 0x06; a function it does not serve, 0x01.
    void answersAClientUnderstands()
    {
        SimProcess sim(bus(3));
        const int port = freePort();
        Watch w({"--station", "1-3", "--port", sim.link(), "--interval", "0", "--timeout", "100", "--serve",
                 QString::number(port)});
        QVERIFY(listening(port));
        // Within mbpoll's own timeout, or it would say so instead.
        QVERIFY(mbpollTcp(port, {"-a", "9", "-r", "0", "-c", "1"}).contains("Target device failed to respond"));
        QVERIFY(mbpollTcp(port, {"-a", "2", "-r", "9", "-c", "2"}).contains("Illegal data address"));
        QVERIFY(mbpollTcp(port, {"-a", "0", "-r", "0", "-c", "1"}).contains("Gateway path unavailable"));
        const QString piped = runHelper("python3", {supportScript("modbus_client.py"), "pipeline", QString::number(port), "40", "2"});
        QVERIFY2(piped.contains("ex 6") && piped.count(" ok") >= 16, qPrintable(piped));
        QVERIFY(mbpollTcp(port, {"-a", "2", "-t", "3", "-r", "0", "-c", "1"}).contains("Illegal function"));
        // The owner's summary counts them as the clients were told.
        const QString err = w.interrupt();
        QVERIFY2(err.contains(QRegularExpression("serve: 44 requests answered: \\d+ from the line, 0 from the cache, "
                                                 "1 exceptions, 1 no reply, 0 line away, [1-9]\\d* busy, 2 refused; "
                                                 "waited for the line within [0-9.]+ ms \\(p99\\)")),
                 qPrintable(err));
    }

    // The owner decides what others write: nothing by default, the parameters with
    // --serve-writes parameters, the address too with all; each write logged with the
    // client's address.
    void writesAreTheOwnersDecision()
    {
        SimProcess sim(bus(2));
        for (const QString& writes : {QString("none"), QString("parameters"), QString("all")}) {
            const int port = freePort();
            Watch w({"--station", "1-2", "--port", sim.link(), "--interval", "200", "--serve", QString::number(port),
                     "--serve-writes", writes});
            QVERIFY(listening(port));
            // display_max (0x0A07) of station 1, then station 2 moved to 5 (0x0B00).
            const QString param = mbpollTcp(port, {"-a", "1", "-r", "2567"}, {"30000"});
            const QString move = mbpollTcp(port, {"-a", "2", "-r", "2816"}, {"5"});
            // What the sensors hold now, read through the watch.
            const QString held = mbpollTcp(port, {"-a", "1", "-r", "8", "-c", "1"}) +
                                 mbpollTcp(port, {"-a", "5", "-r", "0", "-c", "1"});
            const QString err = w.interrupt();
            if (writes == "none") {
                QVERIFY2(param.contains("Illegal function") && move.contains("Illegal function"),
                         qPrintable(QString(param + move).replace(u'\n', u'|')));
                QVERIFY2(err.contains(QRegularExpression("serve: 127\\.0\\.0\\.1:\\d+ wrote 0x0a07 = 30000 to station 1: refused")),
                         qPrintable(err));
                QVERIFY(held.contains("[8]: \t65535"));
            } else if (writes == "parameters") {
                QVERIFY2(!param.contains("failed") && move.contains("Illegal function"), qPrintable(param + move));
                QVERIFY(held.contains("[8]: \t30000"));
                QVERIFY2(err.contains("wrote 0x0a07 = 30000 to station 1: written"), qPrintable(err));
            } else {
                QVERIFY2(!move.contains("Illegal function"), qPrintable(move));
                QVERIFY(held.contains("[0]: \t2222"));
            }
        }
    }

    // The server's settings come from the configuration file too, and a reload changes
    // what clients may write; its address changes only with a restart.
    void reloadChangesWhatClientsMayWrite()
    {
        SimProcess sim(bus(2));
        const int port = freePort();
        QTemporaryDir dir;
        auto config = [&](const QString& writes, int at) {
            return writeFile(dir, "site.conf",
                             QStringLiteral("port = %1\nstation = 1-2\ninterval = 200\nserve = %2\n"
                                            "serve-writes = %3\n")
                                 .arg(sim.link())
                                 .arg(at)
                                 .arg(writes)
                                 .toUtf8());
        };
        Watch w({"--config", config("none", port)});
        QVERIFY(listening(port));
        QVERIFY(mbpollTcp(port, {"-a", "1", "-r", "2567"}, {"30000"}).contains("Illegal function"));
        config("parameters", port);
        ::kill(w.process.processId(), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("configuration read again"), 5000);
        QVERIFY(!mbpollTcp(port, {"-a", "1", "-r", "2567"}, {"30000"}).contains("failed"));
        QVERIFY(mbpollTcp(port, {"-a", "1", "-r", "8", "-c", "1"}).contains("[8]: \t30000"));
        config("parameters", freePort());
        ::kill(w.process.processId(), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("the Modbus TCP server's address changes only with a restart"), 5000);
        QVERIFY(mbpollTcp(port, {"-a", "2", "-r", "0", "-c", "1"}).contains("[0]: \t2222"));
        w.interrupt();
    }

    // A read of what the watch read within the cache's time costs the line nothing.
    void cachedReadsCostTheLineNothing()
    {
        SimProcess sim(bus(3));
        const int port = freePort();
        const int http = freePort();
        Watch w({"--station", "1-3", "--port", sim.link(), "--interval", "1000", "--serve", QString::number(port),
                 "--serve-cache", "5000", "--http", QString::number(http)});
        QVERIFY(listening(port));
        const auto served = [http](const char* outcome) {
            const QRegularExpression line(QStringLiteral("qh74t20_served_requests_total\\{outcome=\"%1\",[^}]*\\} (\\d+)")
                                              .arg(QLatin1String(outcome)));
            return line.match(httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(http))).captured(1).toInt();
        };
        // Every station read once: the cache holds them.
        QTRY_VERIFY_WITH_TIMEOUT(httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(http))
                                     .count("qh74t20_last_reading_timestamp_seconds{") == 3,
                                 10000);
        for (int i = 0; i < 20; ++i)
            QVERIFY(mbpollTcp(port, {"-a", QString::number(1 + i % 3), "-r", "0", "-c", "10"}).contains("[9]:"));
        // Every one from the cache: none of them reached the line.
        QCOMPARE(served("cached"), 20);
        QCOMPARE(served("reply"), 0);
        // A register beyond what the watch reads goes to the line.
        QVERIFY(mbpollTcp(port, {"-a", "1", "-r", "0", "-c", "10"}).contains("[0]: \t1111"));
        w.interrupt();
        // A client's write makes what the watch read before stale: the next read goes to
        // the line and shows it.
        Watch writer({"--station", "1-3", "--port", sim.link(), "--interval", "60000", "--serve",
                      QString::number(port), "--serve-cache", "60000", "--serve-writes", "parameters"});
        QVERIFY(listening(port));
        QTRY_VERIFY(mbpollTcp(port, {"-a", "1", "-r", "8", "-c", "1"}).contains("[8]: \t65535"));
        QVERIFY(!mbpollTcp(port, {"-a", "1", "-r", "2567"}, {"30000"}).contains("failed"));
        QVERIFY(mbpollTcp(port, {"-a", "1", "-r", "8", "-c", "1"}).contains("[8]: \t30000"));
        writer.interrupt();
    }

    // Clients that misbehave: one sends garbage, one says nothing, one hangs up while its
    // request is on the line. The others and the watch go on; nothing leaks; past the
    // bound on clients, the next is refused; the status page lists them.
    void clientsThatMisbehave()
    {
        SimProcess sim(bus(3));
        const int port = freePort();
        const int http = freePort();
        // A timeout well past any delay of a loaded machine: the stations' figures must show
        // nothing the misbehaving clients did to them.
        Watch w({"--station", "1-3", "--port", sim.link(), "--interval", "0", "--timeout", "500", "--serve",
                 QString::number(port), "--serve-clients", "3", "--http", QString::number(http)});
        QVERIFY(listening(port));
        auto misbehave = [&] {
            QVERIFY(runHelper("python3", {supportScript("modbus_client.py"), "garbage", QString::number(port)})
                        .contains("closed"));
            QVERIFY(runHelper("python3", {supportScript("modbus_client.py"), "hangup", QString::number(port), "9"})
                        .contains("gone"));
            httpGet(QStringLiteral("http://127.0.0.1:%1/api/stations").arg(http));
        };
        misbehave(); // every kind of connection made once
        QTest::qWait(300);
        const int files = openFiles(w.process.processId());
        for (int i = 0; i < 5; ++i)
            misbehave();
        QTcpSocket quiet1, quiet2;
        for (QTcpSocket* q : {&quiet1, &quiet2}) {
            q->connectToHost(QHostAddress::LocalHost, quint16(port));
            QVERIFY(q->waitForConnected(2000));
        }
        QTRY_COMPARE(QJsonDocument::fromJson(httpGet(QStringLiteral("http://127.0.0.1:%1/api/stations").arg(http)).toUtf8())
                         .object()["clients"].toArray().size(), 2);
        QVERIFY(mbpollTcp(port, {"-a", "2", "-r", "0", "-c", "1"}).contains("[0]: \t2222"));
        QTcpSocket fourth;
        QTcpSocket third;
        third.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(third.waitForConnected(2000));
        fourth.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(fourth.waitForConnected(2000));
        QTRY_COMPARE(fourth.state(), QAbstractSocket::UnconnectedState); // refused
        quiet1.abort();
        quiet2.abort();
        third.abort();
        QTest::qWait(500);
        QTRY_COMPARE(openFiles(w.process.processId()), files);
        const QString metrics = httpGet(QStringLiteral("http://127.0.0.1:%1/metrics").arg(http));
        QVERIFY2(metrics.contains(QRegularExpression("qh74t20_served_requests_total\\{outcome=\"reply\",port=\"[^\"]+\"\\} [1-9]")),
                 qPrintable(metrics));
        const QString err = w.interrupt();
        QVERIFY2(err.contains(QRegularExpression("station 2: \\d+ requests, \\d+ replies, 0 no reply")), qPrintable(err));
    }
};

QTEST_GUILESS_MAIN(TestCliServe)
#include "tst_cli_serve.moc"
