/*
 * Checks what received bytes are turned into: values for numbered boxes, a station address, a
 * colour and a verdict from decodeReply, and a single class from classifyReply. What was last sent
 * steers the decoding, since the pending kind decides whether a block is read as registers or
 * searched for an address. Reads are matched against the station and function asked for and must
 * carry a right CRC, while the address rows are decoded without one. The helpers build replies and
 * flatten the effects into text, so that one string per row can be compared.
 */
#include "modbus/crc.h"
#include "modbus/replydecoder.h"
#include "modbus/requests.h"

#include "support/hexbytes.h"

#include <QTest>

namespace {

// A read reply from station 1, function 3, with a right CRC.
QByteArray reply(const QByteArray& data, int byteCount = -1)
{
    // A negative byteCount means the true size of the data. Any other number is written as given,
    // so a row can announce more bytes than it holds and still have a right CRC.
    QByteArray block = hex("0103");
    block.append(char(byteCount < 0 ? data.size() : byteCount));
    block.append(data);
    return withCrc(block);
}

QString writes(const ReplyEffects& e)
{
    QStringList parts;
    // Each write becomes "box=text", in the order the decoder made them, so a wrong order fails
    // the comparison too.
    for (const auto& w : e.values)
        parts << QStringLiteral("%1=%2").arg(w.box).arg(w.text);
    return parts.join(' ');
}

QString tenRegisters()
{
    QStringList all;
    // The expected text for ten registers holding 1, 201, 301 up to 1001. Only box 0 is scaled by
    // the decimal setting, so 1 becomes 0.1 and the others stay whole.
    for (int i = 0; i < 10; ++i)
        all << QStringLiteral("%1=%2").arg(i).arg(i == 0 ? "0.1" : QString::number((i + 1) * 100 + 1));
    return all.join(' ');
}

} // namespace

// Makes the enum usable as a column type in the test tables.
Q_DECLARE_METATYPE(ReadVerdict)
Q_DECLARE_METATYPE(ReplyClass)

class TestReplyDecoder : public QObject {
    Q_OBJECT
private slots:
    void readReplies_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("green");
        QTest::addColumn<ReadVerdict>("verdict");
        const auto ok = ReadVerdict::Decoded;
        // The decimal setting is a number of places: 007B is 123, and one place makes it 12.3.
        QTest::newRow("scaled by 1") << hex("0103 02 007B F867") << 0 << "1" << "0=12.3" << true << ok;
        QTest::newRow("two registers")
            << hex("0103 04 007B 01F4 8A3D") << 0 << "0" << "0=123 1=500" << true << ok;
        QTest::newRow("by 2") << reply(hex("01F4")) << 0 << "2" << "0=5" << true << ok;
        QTest::newRow("by 3") << reply(hex("0005")) << 0 << "3" << "0=0.005" << true << ok;
        QTest::newRow("by 4") << reply(hex("FFFF")) << 0 << "4" << "0=6.5535" << true << ok;
        QTest::newRow("2.0 is 2") << reply(hex("01F4")) << 0 << "2.0" << "0=5" << true << ok;
        // A setting that is not one of the known whole numbers writes nothing to the box, yet the
        // reply still counts as decoded and green.
        QTest::newRow("2.5 leaves it") << reply(hex("01F4")) << 0 << "2.5" << "" << true << ok;
        QTest::newRow("5 leaves it") << reply(hex("01F4")) << 0 << "5" << "" << true << ok;
        QTest::newRow("text leaves it") << reply(hex("01F4")) << 0 << "x" << "" << true << ok;
        QTest::newRow("start 3") << reply(hex("0007")) << 3 << "0" << "3=7" << true << ok;
        QTest::newRow("start 5 lands in 5") << reply(hex("0001 0002")) << 5 << "0" << "5=1 6=2" << true << ok;
        // The second register would land in box 10, past the last one, and is dropped without
        // spoiling the first.
        QTest::newRow("beyond box 9") << reply(hex("0001 0002")) << 9 << "0" << "9=1" << true << ok;
        QTest::newRow("ten from 0")
            << reply(hex("0001 00C9 012D 0191 01F5 0259 02BD 0321 0385 03E9")) << 0 << "1"
            << tenRegisters() << true << ok;
        // Registers are taken in pairs of bytes: 5 bytes give two registers and the odd one is
        // ignored. By the same rule a count of 1 gives none.
        QTest::newRow("odd count") << reply(hex("0001 0002 03"), 5) << 0 << "0" << "0=1 1=2" << true << ok;
        QTest::newRow("count 1") << reply(hex("03"), 1) << 0 << "0" << "" << true << ok;
        QTest::newRow("count 0") << reply(QByteArray()) << 0 << "0" << "" << true << ok;
        QTest::newRow("bad crc") << hex("0103 02 007B F866") << 0 << "0" << "" << false << ReadVerdict::BadCrc;
        // A count of 4 needs 9 bytes with the CRC, and only 8 are here.
        QTest::newRow("short") << hex("0103 04 007B 01F4 8A") << 0 << "0" << "" << false << ReadVerdict::TooShort;
        QTest::newRow("promises more") << reply(hex("007B"), 4) << 0 << "0" << "" << false << ReadVerdict::TooShort;
        QTest::newRow("two bytes") << hex("0103") << 0 << "0" << "" << false << ReadVerdict::TooShort;
        QTest::newRow("empty") << QByteArray() << 0 << "0" << "" << false << ReadVerdict::TooShort;
        // As a read this block would be too short, since its third byte would ask for 7 bytes. The
        // verdict shows that the function is checked before the length.
        QTest::newRow("exception") << hex("0183 02 C0F1") << 0 << "0" << "" << false << ReadVerdict::WrongFunction;
        // The CRC bytes are wrong too, so the station has to be checked before the CRC.
        QTest::newRow("other station") << hex("0203 02 007B 0000") << 0 << "0" << "" << false << ReadVerdict::WrongStation;
        // The count byte fixes where the CRC sits, so bytes behind it neither enter the values nor
        // upset the check.
        QTest::newRow("trailing garbage kept out")
            << reply(hex("007B")) + hex("FFFF") << 0 << "0" << "0=123" << true << ok;
    }

    void readReplies()
    {
        QFETCH(QByteArray, block);
        QFETCH(int, start);
        QFETCH(QString, decimal);
        QFETCH(QString, written);
        QFETCH(bool, green);
        QFETCH(ReadVerdict, verdict);
        const ReplyEffects e = decodeReply(PendingRead, block, {1, 3, quint8(start)}, decimal);
        QCOMPARE(writes(e), written);
        QCOMPARE(e.green, green);
        QCOMPARE(e.verdict, verdict);
        // A read must not report a station address, whatever its verdict.
        QVERIFY(!e.address);
    }

    void colourFollowsPairOrdinal()
    {
        const ReplyEffects e = decodeReply(PendingRead, reply(hex("0007")), {1, 3, 3}, "0");
        // The value goes to box 3, but the colour follows the register's place in the reply, which
        // is 0.
        QCOMPARE(e.blackened, QList<int>{0});
        // Twenty data bytes are ten registers, so ten entries must turn black.
        const ReplyEffects ten = decodeReply(PendingRead, reply(QByteArray(20, 1)), {1, 3, 0}, "0");
        QCOMPARE(ten.blackened.size(), 10);
    }

    void addressReplies_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("address"); // empty: none
        // Byte 3 is 0x11, that is 17, and is used because it is not zero.
        QTest::newRow("change, fourth byte") << int(PendingChangeAddr) << hex("11060B110011") << "17";
        QTest::newRow("change, short") << int(PendingChangeAddr) << hex("11060B") << "";
        // A standard write echo: byte 3 is 0, the new address is in byte 5.
        QTest::newRow("change, standard echo") << int(PendingChangeAddr) << hex("01060B000011") << "17";
        // Byte 3 is zero and byte 5 has not arrived, so no address may be reported.
        QTest::newRow("change, echo cut short") << int(PendingChangeAddr) << hex("01060B0000") << "";
        // For this kind the address is the first byte, the station that answered: 0A is 10. It
        // serves read replies and write echoes alike.
        QTest::newRow("read address") << int(PendingAddrReply) << hex("0A0302000A") << "10";
        QTest::newRow("write echo") << int(PendingAddrReply) << hex("01060A01") << "1";
        QTest::newRow("addr, empty") << int(PendingAddrReply) << QByteArray() << "";
        QTest::newRow("nothing sent") << int(PendingNone) << hex("0103") << "";
    }

    void addressReplies()
    {
        QFETCH(int, pending);
        QFETCH(QByteArray, block);
        QFETCH(QString, address);
        const ReplyEffects e = decodeReply(PendingKind(pending), block, {}, "0");
        // An absent address is compared as an empty string, which is how the table writes "none".
        QCOMPARE(e.address.value_or(QString()), address);
        QVERIFY(e.values.isEmpty());
        QVERIFY(e.green);
    }

    // One classification of what came back, for reads (3 and 4, which the window may
    // send) and writes (6).
    void classes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("function");
        QTest::addColumn<ReplyClass>("expected");
        QTest::newRow("nothing") << QByteArray() << 3 << ReplyClass::NoReply;
        QTest::newRow("read reply") << reply(hex("04D2")) << 3 << ReplyClass::Reply;
        QTest::newRow("read reply cut short") << reply(hex("04D2")).chopped(2) << 3 << ReplyClass::TooShort;
        QTest::newRow("one byte of ours") << hex("01") << 3 << ReplyClass::TooShort;
        // Index 6 is the last of the reply's 7 bytes, the second half of its CRC, so the length
        // stays right and only the check fails.
        QTest::newRow("bad CRC") << QByteArray(reply(hex("04D2"))).replace(6, 1, "\x5A") << 3 << ReplyClass::BadCrc;
        // The bytes are judged from the first one on. The classifier does not search for a good
        // reply behind garbage.
        QTest::newRow("garbage, then the reply") << hex("FF0055") + reply(hex("04D2")) << 3 << ReplyClass::Foreign;
        QTest::newRow("another station") << withCrc(hex("0203020001")) << 3 << ReplyClass::Foreign;
        QTest::newRow("another function") << withCrc(hex("0104020001")) << 3 << ReplyClass::Foreign;
        QTest::newRow("exception") << withCrc(hex("018302")) << 3 << ReplyClass::Exception;
        // An exception takes 5 bytes with its CRC; these 3 are only its front.
        QTest::newRow("exception cut short") << hex("018302") << 3 << ReplyClass::TooShort;
        QTest::newRow("exception, bad CRC") << hex("0183020000") << 3 << ReplyClass::BadCrc;
        QTest::newRow("write echo") << withCrc(hex("01060A0800FF")) << 6 << ReplyClass::Reply;
        QTest::newRow("write echo cut short") << withCrc(hex("01060A0800FF")).chopped(1) << 6 << ReplyClass::TooShort;
        // 86 is function 06 with the high bit set, the refusal that belongs to the write asked
        // for.
        QTest::newRow("write refused") << withCrc(hex("018603")) << 6 << ReplyClass::Exception;
        QTest::newRow("input registers") << withCrc(hex("0104040001000A")) << 4 << ReplyClass::Reply;
        QTest::newRow("input registers cut short") << withCrc(hex("0104040001000A")).chopped(1) << 4 << ReplyClass::TooShort;
    }

    void classes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, function);
        QFETCH(ReplyClass, expected);
        // Station 1 is fixed here, so a row for another station has to differ in its first byte.
        QCOMPARE(classifyReply(bytes, 1, quint8(function)), expected);
    }
};

QTEST_APPLESS_MAIN(TestReplyDecoder)
#include "tst_replydecoder.moc"
