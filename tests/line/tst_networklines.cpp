// The lines on the network in process, against far ends of the test's own on loopback:
// a serial server's stream split, merged and echoed, a Modbus TCP gateway answering and
// saying "nobody there", and who may speak on a line a DTU dials in to.

#include "line/makeline.h"
#include "line/networklines.h"
#include "line/serialline.h"
#include "master/modbusmaster.h"
#include "modbus/crc.h"
#include "modbus/mbap.h"
#include "support/askmaster.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

const QByteArray ReadOne = withCrc(QByteArray::fromHex("010300000001"));
const QByteArray ReplyOne = withCrc(QByteArray::fromHex("01030204D2"));

// The master on a network port, scheme://127.0.0.1:PORT, whose far end is the test's
// server: the connection it takes, once the master says the line is open.
QTcpSocket* openOver(ModbusMaster& master, QTcpServer& far, const char* scheme)
{
    QSignalSpy opened(&master, &ModbusMaster::opened);
    if (master.open(QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(far.serverPort()), 9600) !=
        ModbusMaster::Opening::Pending)
        return nullptr;
    (void)QTest::qWaitFor([&] { return far.hasPendingConnections() && !opened.isEmpty(); }, 5000);
    master.setTimeout(2000);
    return far.nextPendingConnection();
}

} // namespace

class TestNetworkLines : public QObject {
    Q_OBJECT
private slots:
    // However the serial server hands the reply back, the master takes it whole.
    void aSerialServersStream_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces"); // written with a turn of the loop between
        QList<QByteArray> bytes;
        for (char c : ReplyOne)
            bytes << QByteArray(1, c);
        QTest::newRow("whole") << QList<QByteArray>{ReplyOne};
        QTest::newRow("a byte at a time") << bytes;
        QTest::newRow("the echo first") << QList<QByteArray>{ReadOne, ReplyOne};
        QTest::newRow("echo and reply in one piece") << QList<QByteArray>{ReadOne + ReplyOne};
        QTest::newRow("garbage first") << QList<QByteArray>{QByteArray::fromHex("FF00") + ReplyOne.first(3), ReplyOne.sliced(3)};
    }

    void aSerialServersStream()
    {
        QFETCH(QList<QByteArray>, pieces);
        QTcpServer far;
        QVERIFY(far.listen(QHostAddress::LocalHost, 0));
        ModbusMaster master;
        QTcpSocket* server = openOver(master, far, "tcp");
        QVERIFY(server);
        bool answered = false;
        ModbusMaster::Outcome outcome;
        master.send({1, 3, 0, 0, 0, 1}, [&](const ModbusMaster::Outcome& o) {
            outcome = o;
            answered = true;
        });
        QTRY_COMPARE(server->bytesAvailable(), qint64(8));
        QCOMPARE(server->readAll(), ReadOne);
        for (const QByteArray& piece : pieces) {
            server->write(piece);
            server->flush();
            QTest::qWait(5);
        }
        QTRY_VERIFY(answered);
        QCOMPARE(outcome.kind, ModbusMaster::Outcome::Reply);
        QCOMPARE(outcome.frame, ReplyOne);
    }

    // A gateway's answers come back as the station's RTU frames; its "nobody there" is
    // no reply, in its words.
    void aModbusTcpGateway()
    {
        QTcpServer far;
        QVERIFY(far.listen(QHostAddress::LocalHost, 0));
        ModbusMaster master;
        QTcpSocket* gateway = openOver(master, far, "modbus-tcp");
        QVERIFY(gateway);
        connect(gateway, &QTcpSocket::readyRead, this, [gateway] {
            const mbap::Decoded d = mbap::decode(gateway->readAll());
            const QByteArray pdu = d.adu.unit == 1 ? QByteArray::fromHex("030204D2") : QByteArray::fromHex("830B");
            gateway->write(mbap::encode({d.adu.transaction, d.adu.unit, pdu}));
        });
        ModbusMaster::Outcome o = ask(master, {1, 3, 0, 0, 0, 1});
        QCOMPARE(o.kind, ModbusMaster::Outcome::Reply);
        QCOMPARE(o.frame, ReplyOne);
        o = ask(master, {9, 3, 0, 0, 0, 1});
        QCOMPARE(o.kind, ModbusMaster::Outcome::NoReply);
        QCOMPARE(o.exceptionCode, quint8(0x0B));
        QCOMPARE(o.sent, QList<ReplyClass>{ReplyClass::NoReply});
    }

    // Without a registration: the first to dial in is the line; while it answers, a
    // newcomer that says nothing waits and takes nothing; once it hangs up, the one
    // waiting is taken.
    void whoMaySpeakWithoutARegistration()
    {
        ListenLine line(Endpoint{"127.0.0.1", 0}, {}, {});
        QCOMPARE(line.open(9600), Line::Opening::Pending);
        QSignalSpy opened(&line, &Line::opened);
        QSignalSpy received(&line, &Line::received);
        QTcpSocket dtu;
        dtu.connectToHost(QHostAddress::LocalHost, line.port());
        QTRY_COMPARE(opened.count(), 1);
        QTcpSocket stranger;
        stranger.connectToHost(QHostAddress::LocalHost, line.port());
        QVERIFY(stranger.waitForConnected(3000));
        for (int i = 0; i < 5; ++i) { // the DTU answers each request
            line.write(ReadOne);
            QTRY_VERIFY(dtu.bytesAvailable() >= 8);
            dtu.readAll();
            dtu.write(ReplyOne);
            QTRY_COMPARE(received.count(), i + 1);
        }
        QCOMPARE(stranger.bytesAvailable(), qint64(0));
        QCOMPARE(opened.count(), 1);
        dtu.disconnectFromHost();
        QTRY_COMPARE(opened.count(), 2); // the stranger, now that the line is free
        line.write(ReadOne);
        QTRY_COMPARE(stranger.bytesAvailable(), qint64(8));
    }

    // With a registration: only a connection that begins with it is the line; the same
    // DTU dialling in again replaces its old connection.
    void whoMaySpeakWithARegistration()
    {
        ListenLine line(Endpoint{"127.0.0.1", 0}, "DTU-7", {});
        QCOMPARE(line.open(9600), Line::Opening::Pending);
        QSignalSpy opened(&line, &Line::opened);
        QTcpSocket wrong;
        wrong.connectToHost(QHostAddress::LocalHost, line.port());
        QVERIFY(wrong.waitForConnected(3000));
        wrong.write("DTU-8");
        QTRY_COMPARE(wrong.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(opened.count(), 0);
        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, line.port());
        QVERIFY(first.waitForConnected(3000));
        first.write("DTU-7");
        QTRY_COMPARE(opened.count(), 1);
        QTcpSocket again;
        again.connectToHost(QHostAddress::LocalHost, line.port());
        QVERIFY(again.waitForConnected(3000));
        again.write("DTU-7");
        QTRY_COMPARE(first.state(), QAbstractSocket::UnconnectedState);
        line.write(ReadOne);
        QTRY_COMPARE(again.bytesAvailable(), qint64(8));
    }

    // Each kind of port its own line, the options of its name with it.
    void aLineForEachKindOfPort()
    {
        auto lineOf = [](const QString& name) { return makeLine(std::get<PortName>(parsePortName(name))); };
        QVERIFY(dynamic_cast<SerialLine*>(lineOf("/dev/ttyUSB0").get()));
        const auto stream = lineOf("tcp://10.0.0.5:4001?echo=1");
        QVERIFY(dynamic_cast<TcpStreamLine*>(stream.get()) && stream->echoes() && stream->isStream());
        const auto gateway = lineOf("modbus-tcp://10.0.0.5");
        QVERIFY(dynamic_cast<ModbusTcpLine*>(gateway.get()) && !gateway->isStream());
        QCOMPARE(gateway->latencyMs(), NetworkLatencyMs + GatewaySerialTimeoutMs);
        const auto dtu = lineOf("listen://9000?dtu-heartbeat=HB");
        QVERIFY(dynamic_cast<ListenLine*>(dtu.get()) && dtu->waitsForPeer());
        QCOMPARE(dtu->heartbeat(), QByteArray("HB"));
    }
};

QTEST_MAIN(TestNetworkLines)
#include "tst_networklines.moc"
