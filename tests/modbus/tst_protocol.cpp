// What the Modbus protocol fixes: the length of the reply a request
// asks for and of the frame a reply's bytes announce, the exceptions' names, and the
// MBAP header of Modbus TCP.

#include "modbus/crc.h"
#include "modbus/mbap.h"
#include "modbus/protocol.h"

#include "support/hexbytes.h"

#include <QTest>

// Two lengths are checked that start from opposite ends: expectedReplyLength works from the
// request sent, announcedLength from the bytes received so far. A zero means "not sized" in the
// first and "more bytes needed" in the second.
class TestProtocol : public QObject {
    Q_OBJECT
private slots:
    void expectedReplyLength_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("length");
        // Requests are given without their CRC, but the lengths include the reply's. Ten registers
        // make 3 bytes in front, 20 of data and 2 of CRC: 25.
        QTest::newRow("ten holding registers") << hex("01 03 00 00 00 0A") << 25;
        QTest::newRow("one input register") << hex("01 04 00 00 00 01") << 7;
        // Coils are packed eight to a byte and rounded up: nine need two data bytes, so 3 + 2 + 2
        // = 7, while eight inputs need one and give 6.
        QTest::newRow("nine coils") << hex("01 01 00 00 00 09") << 7;
        QTest::newRow("eight inputs") << hex("01 02 00 00 00 08") << 6;
        QTest::newRow("a single write") << hex("01 06 0A 01 27 10") << 8;
        QTest::newRow("a multiple write") << hex("01 10 00 02 00 02") << 8;
        QTest::newRow("a function Modbus does not size") << hex("01 11 00 00 00 00") << 0;
    }

    void expectedReplyLength()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, length);
        QCOMPARE(int(modbus::expectedReplyLength(request)), length);
    }

    void announcedLength_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("length"); // -1: cannot be told
        QTest::newRow("one byte") << hex("01") << 0;
        // The third byte of a read reply is its byte count; until it arrives the length stays
        // open.
        QTest::newRow("a read before its count") << hex("01 03") << 0;
        QTest::newRow("a read of ten") << hex("01 03 14") << 25;
        QTest::newRow("an input read") << hex("01 04 02") << 7;
        QTest::newRow("a coil read") << hex("01 01 01") << 6;
        QTest::newRow("a write") << hex("01 06") << 8;
        // The high bit on the function marks an exception, whose length is fixed: station,
        // function, code and two CRC bytes.
        QTest::newRow("an exception") << hex("01 83") << 5;
        QTest::newRow("an unknown function") << hex("01 41") << -1;
    }

    void announcedLength()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, length);
        QCOMPARE(int(modbus::announcedLength(bytes).value_or(-1)), length);
    }

    void exceptions()
    {
        QCOMPARE(modbus::exceptionName(2), QString("illegal data address"));
        QCOMPARE(modbus::exceptionName(0x0B), QString("gateway target device failed to respond"));
        // A code without a name of its own is shown in decimal: 0x42 is 66.
        QCOMPARE(modbus::exceptionName(0x42), QString("exception 66"));
        // These two codes come from a gateway that could not reach the station; the codes below
        // are answers from a station itself.
        QVERIFY(modbus::meansNoReply(0x0A) && modbus::meansNoReply(0x0B));
        QVERIFY(!modbus::meansNoReply(0x02) && !modbus::meansNoReply(0x04));
    }

    void mbapRoundTrip()
    {
        const QByteArray adu = mbap::encode({0x1234, 7, hex("03 00 00 00 0A")});
        // The length field counts the unit and the PDU, 1 + 5 = 6. With the six bytes in front of
        // the unit the whole is 12.
        QCOMPARE(adu, hex("12 34 00 00 00 06 07 03 00 00 00 0A"));
        // The extra byte stands for the start of a next message. It must stay out of the PDU and
        // out of the decoded length.
        const mbap::Decoded d = mbap::decode(adu + hex("AB"));
        QCOMPARE(d.status, mbap::Decoded::Whole);
        QCOMPARE(d.adu.transaction, quint16(0x1234));
        QCOMPARE(d.adu.unit, quint8(7));
        QCOMPARE(d.adu.pdu, hex("03 00 00 00 0A"));
        QCOMPARE(int(d.length), 12);
    }

    void mbapFronts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::newRow("a header in part") << hex("00 01 00 00 00") << int(mbap::Decoded::Incomplete);
        // Length 6 calls for 12 bytes in all and only 9 are here, so the decoder waits instead of
        // failing.
        QTest::newRow("the PDU in part") << hex("00 01 00 00 00 06 01 03 00") << int(mbap::Decoded::Incomplete);
        QTest::newRow("another protocol") << hex("00 01 00 01 00 06 01 03 00 00 00 01") << int(mbap::Decoded::Malformed);
        QTest::newRow("a length of one") << hex("00 01 00 00 00 01 01") << int(mbap::Decoded::Malformed);
        // 0xFF is 255, one more than the unit and a PDU of 253 bytes can fill. It is rejected from
        // the header alone, without waiting for the rest.
        QTest::newRow("longer than Modbus allows") << hex("00 01 00 00 00 FF 01") << int(mbap::Decoded::Malformed);
        // Bytes 2 and 3, "T" and a space, fall where the protocol number must be zero.
        QTest::newRow("HTTP") << QByteArray("GET / HTTP/1.1\r\n") << int(mbap::Decoded::Malformed);
    }

    void mbapFronts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QCOMPARE(int(mbap::decode(bytes).status), status);
    }

    // The one mapping between a station's RTU frame and the PDU a Modbus TCP peer sees.
    void rtuAndPdu()
    {
        // The PDU is the frame without its station in front and its CRC behind, so 7 bytes become
        // 4, and rtuFrameOf has to compute the same CRC again.
        const QByteArray reply = withCrc(hex("05 03 02 04 D2"));
        QCOMPARE(mbap::pduOf(reply), hex("03 02 04 D2"));
        QCOMPARE(mbap::rtuFrameOf(5, hex("03 02 04 D2")), reply);
    }
};

QTEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
