// The watch's Modbus TCP server in process, over a far end of the test's own: what a
// client is answered, in Modbus's words; the queue's bound; writes as allowed; the cache;
// a client that misbehaves closed alone; its connections bounded and timed.

#include "common/processmeter.h"
#include "modbus/mbap.h"
#include "server/busserver.h"
#include "support/descriptors.h"
#include "support/fakeline.h"

#include <QTcpSocket>
#include <QTest>

namespace {

// A Modbus TCP client of the test's own, speaking through the one MBAP codec.
class Client {
public:
    explicit Client(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(3000);
    }
    void send(quint8 unit, const QByteArray& pdu, quint16 transaction = 1)
    {
        socket.write(mbap::encode({transaction, unit, pdu}));
    }
    // The next answer; nothing within the time.
    std::optional<mbap::Adu> answer(int ms = 5000)
    {
        std::optional<mbap::Adu> adu;
        (void)QTest::qWaitFor(
            [&] {
                buffer += socket.readAll();
                const mbap::Decoded d = mbap::decode(buffer);
                if (d.status != mbap::Decoded::Whole)
                    return false;
                buffer.remove(0, d.length);
                adu = d.adu;
                return true;
            },
            ms);
        return adu;
    }
    QByteArray ask(quint8 unit, const QByteArray& pdu)
    {
        send(unit, pdu);
        const auto a = answer();
        return a ? a->pdu : QByteArray();
    }
    bool closed(int ms = 3000)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    QTcpSocket socket;
    QByteArray buffer;
};

// A watch of stations 1 and 2 over a FakeLine, serving Modbus TCP on loopback.
struct Served {
    explicit Served(ServeSettings settings = {}, int periodMs = 200)
    {
        sensors.add(1, 1111);
        sensors.add(2, 2222);
        auto fake = std::make_unique<FakeLine>(sensors.far());
        line = fake.get();
        master.open(std::move(fake), "fake", 9600);
        BusSettings bus;
        bus.stations = {1, 2};
        bus.periodMs = periodMs;
        bus.reopen = true;
        scheduler.start(bus);
        server = std::make_unique<BusServer>(scheduler, settings);
        QString why;
        server->listen(Endpoint{"127.0.0.1", 0}, &why);
    }
    quint16 port() const { return server->port(); }

    FakeSensors sensors;
    FakeLine* line = nullptr;
    ModbusMaster master;
    BusScheduler scheduler{master};
    std::unique_ptr<BusServer> server;
};

QByteArray pdu(const char* hex)
{
    return QByteArray::fromHex(hex);
}

} // namespace

class TestBusServer : public QObject {
    Q_OBJECT
private slots:
    // In Modbus's words: the registers, a station that does not answer (0x0B), the
    // sensor's own refusal passed through, a broadcast and an unknown function refused.
    void answers_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<BusServer::Outcome>("counted");
        QTest::newRow("a read") << 2 << pdu("0300000001") << pdu("030208AE") << BusServer::Outcome::Reply;
        QTest::newRow("nobody there") << 9 << pdu("0300000001") << pdu("830B") << BusServer::Outcome::NoReply;
        QTest::newRow("the sensor refuses") << 1 << pdu("0300090002") << pdu("8302") << BusServer::Outcome::Exception;
        QTest::newRow("a broadcast") << 0 << pdu("0300000001") << pdu("830A") << BusServer::Outcome::Refused;
        QTest::newRow("another function") << 1 << pdu("0400000001") << pdu("8401") << BusServer::Outcome::Refused;
        QTest::newRow("a write not allowed") << 1 << pdu("060A077530") << pdu("8601") << BusServer::Outcome::Refused;
    }

    void answers()
    {
        QFETCH(int, unit);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QFETCH(BusServer::Outcome, counted);
        Served s;
        Client c(s.port());
        c.send(quint8(unit), request, 0x4242);
        const auto a = c.answer();
        QVERIFY(a);
        QCOMPARE(a->transaction, quint16(0x4242));
        QCOMPARE(a->unit, quint8(unit));
        QCOMPARE(a->pdu, answer);
        QCOMPARE(s.server->count(counted), 1);
        QCOMPARE(s.server->answered(), 1);
    }

    // Writes as the owner allows them; each said to the owner with how it ended.
    void writesAsAllowed()
    {
        Served s({ServedWrites::Parameters, 0, 8, 60'000, {}});
        QList<QString> said;
        connect(s.server.get(), &BusServer::wrote, this,
                [&](const QString&, int, int, int, const QString& how) { said << how; });
        Client c(s.port());
        QCOMPARE(c.ask(1, pdu("060A077530")), pdu("060A077530")); // display_max 30000
        QCOMPARE(s.sensors.reg(1, 8), quint16(30000));
        QCOMPARE(c.ask(1, pdu("060B000005")), pdu("8601")); // the address: not allowed
        QCOMPARE(said, QList<QString>({"written", "refused"}));
    }

    // A station the watch switches itself takes no client's write, even with every write
    // allowed; it is read as a sensor is.
    void aBoardTheWatchOwns()
    {
        ServeSettings settings{ServedWrites::All, 0, 8, 60'000, {}};
        settings.ownedStations = {2};
        Served s(settings);
        Client c(s.port());
        QCOMPARE(c.ask(2, pdu("060A077530")), pdu("8601"));
        QCOMPARE(c.ask(2, pdu("060B000005")), pdu("8601"));
        QCOMPARE(s.sensors.reg(2, 8), quint16(65535));
        QCOMPARE(c.ask(2, pdu("0300000001")), pdu("030208AE"));
        QCOMPARE(c.ask(1, pdu("060A077530")), pdu("060A077530"));
    }

    // The line away: 0x0A at once, nothing queued for it.
    void theLineAway()
    {
        Served s;
        Client c(s.port());
        QCOMPARE(c.ask(1, pdu("0300000001")), pdu("03020457"));
        s.line->fail("unplugged");
        QTRY_VERIFY(!s.scheduler.lineIsOpen());
        QCOMPARE(c.ask(1, pdu("0300000001")), pdu("830A"));
        QCOMPARE(s.server->count(BusServer::Outcome::LineAway), 1);
    }

    // More than ServedQueueBound requests waiting: 0x06 for those past it.
    void aQueueTooLong()
    {
        Served s({}, 0);
        Client c(s.port());
        const int asked = int(BusScheduler::ServedQueueBound) + 8;
        for (int t = 1; t <= asked; ++t)
            c.send(1, pdu("0300000001"), quint16(t));
        int busy = 0;
        for (int t = 1; t <= asked; ++t) {
            const auto a = c.answer();
            QVERIFY(a);
            busy += a->pdu == pdu("8306") ? 1 : 0;
        }
        QVERIFY2(busy > 0, qPrintable(QString::number(busy)));
        QCOMPARE(s.server->count(BusServer::Outcome::Busy), busy);
    }

    // A read of what the watch itself read a moment ago costs the line nothing.
    void fromTheCache()
    {
        Served s({ServedWrites::None, 60'000, 8, 60'000, {}});
        QTRY_VERIFY(s.line->frames().size() >= 2); // the watch has read both stations
        const qsizetype before = s.line->frames().size();
        Client c(s.port());
        QCOMPARE(c.ask(2, pdu("0300000002")), pdu("030408AE0000"));
        QCOMPARE(s.server->count(BusServer::Outcome::Cached), 1);
        QVERIFY(s.line->frames().size() - before <= 1); // at most a round of the watch's own
    }

    // A request that is not Modbus TCP closes its client, and no other.
    void aMalformedClientGoesAlone()
    {
        Served s;
        Client good(s.port());
        Client bad(s.port());
        bad.socket.write("GET / HTTP/1.1\r\n\r\n");
        QVERIFY(bad.closed());
        QCOMPARE(good.ask(1, pdu("0300000001")), pdu("03020457"));
    }

    // At the bound of clients a newcomer is refused after a moment; a client that closes
    // and at once connects again takes its place.
    void boundedClients()
    {
        Served s({ServedWrites::None, 0, 2, 60'000, {}});
        Client a(s.port());
        Client b(s.port());
        QCOMPARE(a.ask(1, pdu("0300000001")), pdu("03020457"));
        QCOMPARE(b.ask(1, pdu("0300000001")), pdu("03020457"));
        Client third(s.port());
        QVERIFY(third.closed(3 * BusServer::PlaceWaitMs));
        a.socket.disconnectFromHost();
        Client again(s.port());
        QCOMPARE(again.ask(2, pdu("0300000001")), pdu("030208AE"));
    }

    // A request sent a byte at a time, slower than a request may take, closes its client:
    // a byte a minute keeps nothing open.
    void aRequestMustComeWhole()
    {
        Served s;
        Client slow(s.port());
        const QByteArray adu = mbap::encode({1, 1, pdu("0300000001")});
        QElapsedTimer clock;
        clock.start();
        for (qsizetype i = 0; i < adu.size() - 1 && slow.socket.state() == QAbstractSocket::ConnectedState; ++i) {
            slow.socket.write(adu.sliced(i, 1));
            QTest::qWait(Listener::RequestMs / 4);
        }
        QVERIFY(slow.closed(2 * Listener::RequestMs));
        QVERIFY(clock.elapsed() < 3 * Listener::RequestMs);
    }

    // With no descriptor left to accept a client with, the server pauses, never spinning
    // and never stopping for good: the client is answered once descriptors are free.
    void outOfDescriptors()
    {
        Served s;
        Client c(s.port()); // connected, not yet accepted
        NoDescriptorsLeft none;
        QVERIFY(none.ok());
        const double cpu = cpuSeconds();
        QTest::qWait(500);
        const double spent = cpuSeconds() - cpu;
        none.release();
        QVERIFY2(spent < 0.25, qPrintable(QString::number(spent)));
        QCOMPARE(c.ask(1, pdu("0300000001")), pdu("03020457"));
    }
};

QTEST_MAIN(TestBusServer)
#include "tst_busserver.moc"
