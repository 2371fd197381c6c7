/*
 * Checks how requests are built from the text a user types, along with the CRC and hex helpers
 * they rely on. A builder returns a Request that holds either a frame or a refusal, and the tests
 * take the two outcomes apart: accepted input is compared byte by byte after the CRC is put in,
 * refused input by its message. The numbers pass through different roundings and limits depending
 * on the builder, and the order of the checks decides which message appears when several fields
 * are bad. Tables in the _data methods feed the test methods of the same name.
 */
#include "modbus/crc.h"
#include "text/hextext.h"
#include "modbus/requests.h"

#include "support/hexbytes.h"

#include <QTest>

namespace {

// The eight bytes a request puts on the line.
QByteArray sealed(Request r)
{
    // The builders leave the CRC to be filled in last, as it covers the six bytes before it. The
    // request is taken by value, so the caller's copy keeps its frame as it was.
    putCrc(r.frame);
    return toBytes(r.frame);
}

} // namespace

class TestFrames : public QObject {
    Q_OBJECT
private slots:
    void crc_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // An index, not a length: the final byte the CRC covers. The nine characters of the check
        // value therefore go in as 8.
        QTest::addColumn<int>("last");
        QTest::addColumn<int>("lowByte");
        QTest::addColumn<int>("highByte");
        QTest::newRow("check value") << QByteArray("123456789") << 8 << 0x37 << 0x4B;
        // With -1 no byte is covered and the CRC's start value FFFF comes back unchanged. The
        // array still holds a byte that must not be counted.
        QTest::newRow("no byte") << hex("01") << -1 << 0xFF << 0xFF;
        QTest::newRow("010300000001") << hex("01 03 00 00 00 01") << 5 << 0x84 << 0x0A;
        QTest::newRow("fa0300000001") << hex("FA 03 00 00 00 01") << 5 << 0x91 << 0x81;
        // The two FF bytes lie beyond index 5, so the result must equal that of the same six bytes
        // alone.
        QTest::newRow("covers only 0..j") << hex("01 03 00 00 00 01 FF FF") << 5 << 0x84 << 0x0A;
    }

    void crc()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, last);
        const Crc c = Crc16(reinterpret_cast<const quint8*>(bytes.constData()), last);
        QFETCH(int, lowByte);
        QFETCH(int, highByte);
        QCOMPARE(int(c.lowByte), lowByte);
        QCOMPARE(int(c.highByte), highByte);
    }

    void formatHex_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        // The first entry spells out std::pair so that the list's type can be deduced; the bare
        // braces after it are then converted to that type.
        for (auto [v, t] : {std::pair{0, "00"}, {9, "09"}, {10, "0A"}, {15, "0F"}, {16, "10"},
                            {123, "7B"}, {255, "FF"}})
            QTest::newRow(t) << v << QString(t);
    }

    void formatHex()
    {
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(FormatHex(quint8(value)), text);
    }

    void frameAndDumpTexts()
    {
        const QByteArray frame = hex("01 03 00 00 00 01 84 0A");
        // The two texts differ only in where the spaces go: frameText puts one after each byte,
        // dumpText one before it. Comparisons elsewhere depend on that outer space.
        QCOMPARE(frameText(frame), QString("01 03 00 00 00 01 84 0A "));
        QCOMPARE(dumpText(frame), QString(" 01 03 00 00 00 01 84 0A"));
        QCOMPARE(dumpText(QByteArray()), QString());
        QCOMPARE(frameText(QByteArray()), QString());
    }

    void requests_data()
    {
        QTest::addColumn<QString>("command"); // set<index>, change, readaddr
        QTest::addColumn<QString>("first");   // value text, or old address
        QTest::addColumn<QString>("second");  // station text, or new address
        QTest::addColumn<QByteArray>("frame");
        // The index picks the register: set0 writes 0A01, set6 writes 0A07 and set7 writes 0A08.
        // The value 10000 is 2710 in hex.
        QTest::newRow("range coefficient") << "set0" << "10000" << "1" << hex("01060A012710C1EE");
        QTest::newRow("display max") << "set6" << "65535" << "1" << hex("01060A07FFFF3A63");
        // Negative values wrap modulo 65536, so -1 is sent as FFFF and -65536, the lowest one
        // accepted, as 0000.
        QTest::newRow("-1 wraps") << "set6" << "-1" << "1" << hex("01060A07FFFF3A63");
        QTest::newRow("decimal point") << "set7" << "2" << "1" << hex("01060A080002 8A11");
        QTest::newRow("-65536") << "set0" << "-65536" << "1" << hex("01060A010000");
        // A half goes to the even neighbour: 2.5 becomes 2, while 3.5 in the next row becomes 4.
        QTest::newRow("2.5 to even") << "set0" << "2.5" << "1" << hex("01060A010002");
        QTest::newRow("3.5 to even") << "set0" << "3.5" << "1" << hex("01060A010004");
        QTest::newRow("outside hint") << "set0" << "70" << "1" << hex("01060A010046");
        // The station follows the same rounding as the value, so both 1.5 and 2.5 reach station 2.
        QTest::newRow("station 1.5") << "set0" << "1" << "1.5" << hex("02060A010001");
        QTest::newRow("station 2.5") << "set0" << "1" << "2.5" << hex("02060A010001");
        QTest::newRow("change 1 to 1") << "change" << "1" << "1" << hex("01060B0000014A2E");
        QTest::newRow("change 1 to 2") << "change" << "1" << "2" << hex("01060B0000020A2F");
        QTest::newRow("change 5 to 250") << "change" << "5" << "250" << hex("05060B0000FA0A29");
        QTest::newRow("old 255") << "change" << "255" << "1" << hex("FF060B0000015FF0");
        // An address change drops the fraction instead of rounding: 1.9 is station 1, and 250.9 is
        // 250 (FA), which is still within the limit.
        QTest::newRow("rounded down") << "change" << "1.9" << "250.9" << hex("01060B0000FA");
        QTest::newRow("read address") << "readaddr" << "" << "" << hex("FA0300000001 9181");
    }

    void requests()
    {
        QFETCH(QString, command);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QByteArray, frame);
        Request r;
        // The digits after "set" are the parameter's index, so "set7" calls parameterWrite with 7.
        if (command.startsWith("set"))
            r = parameterWrite(command.mid(3).toInt(), first, second);
        else if (command == "change")
            r = changeAddress(first, second);
        else
            r = readAddress();
        // The refusal is read only if there is one, as an accepted request has none to
        // dereference.
        QVERIFY2(r.accepted(), r.refusal ? qPrintable(windowText(*r.refusal)) : "");
        // A row may list six bytes to leave the CRC out of the comparison, or all eight to include
        // it. More than eight would break first(), which needs a length within the array.
        QCOMPARE(sealed(r).first(frame.size()), frame);
    }

    void recordedReplies()
    {
        const Request write = parameterWrite(0, u"1", u"1");
        QCOMPARE(write.pending, qint16(PendingAddrReply));
        QCOMPARE(write.replyLen, qint16(6));
        QCOMPARE(write.threshold, qint16(6));
        const Request change = changeAddress(u"1", u"2");
        QCOMPARE(change.pending, qint16(PendingChangeAddr));
        QCOMPARE(change.replyLen, qint16(6));
        QCOMPARE(change.threshold, qint16(6));
        // Reading the address shares its pending kind with a parameter write but expects 7 bytes:
        // three before the data, one register of two, and the CRC. Its threshold stays at 6, below
        // that length.
        const Request read = readAddress();
        QCOMPARE(read.pending, qint16(PendingAddrReply));
        QCOMPARE(read.replyLen, qint16(7));
        QCOMPARE(read.threshold, qint16(6));
    }

    void rejections_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("message");
        const QString badValue = "你输入的值有误，请输入0-9的数据，不能含字母！";
        QTest::newRow("empty value") << "set0" << "" << "1" << badValue;
        QTest::newRow("letters") << "set0" << "12a" << "1" << badValue;
        // Both fields are bad here, and the message about the value shows that it is parsed before
        // the station.
        QTest::newRow("value checked first") << "set0" << "x" << "x" << badValue;
        QTest::newRow("station text") << "set0" << "1" << "abc" << "你输入的设备地址格式有误!";
        // 255.5 rounds to 256 before the range is checked, so it is refused although the typed
        // number lies below 256.
        QTest::newRow("station 256")
            << "set0" << "1" << "255.5" << "你输入的设备地址超出范围，正确值范围为0-255!";
        QTest::newRow("station -1")
            << "set0" << "1" << "-1" << "你输入的设备地址超出范围，正确值范围为0-255!";
        QTest::newRow("value 65536")
            << "set0" << "65536" << "1" << "你输入的值超出范围，正确值范围为0-65535!";
        QTest::newRow("value 65535.5")
            << "set0" << "65535.5" << "1" << "你输入的值超出范围，正确值范围为0-65535!";
        QTest::newRow("value -65537")
            << "set0" << "-65537" << "1" << "你输入的值超出范围，正确值范围为0-65535!";
        QTest::newRow("value 1e300")
            << "set0" << "1e300" << "1" << "你输入的值超出范围，正确值范围为0-65535!";
        // 1e309 is too large for a double, yet it must be reported as out of range and not as
        // badly formatted.
        QTest::newRow("value 1e309")
            << "set0" << "1e309" << "1" << "你输入的值超出范围，正确值范围为0-65535!";
        QTest::newRow("both empty") << "change" << "" << "" << "你输入的原设备地址格式有误!";
        QTest::newRow("new empty") << "change" << "1" << "" << "你输入的目标设备地址格式有误!";
        QTest::newRow("new 251") << "change" << "1" << "251" << "请指定正确的设备地址，正确值范围为1-250!";
        // Zero has its own message, the one without the final exclamation mark. It is tested after
        // the fraction is dropped, so 0.7 gets it as well.
        QTest::newRow("new 0") << "change" << "1" << "0" << "请指定正确的设备地址，正确值范围为1-250";
        QTest::newRow("new 0.7") << "change" << "1" << "0.7" << "请指定正确的设备地址，正确值范围为1-250";
        // The old address 0 is reported before the new address 300, which would give the message
        // with the exclamation mark.
        QTest::newRow("zero before range")
            << "change" << "0" << "300" << "请指定正确的设备地址，正确值范围为1-250";
        QTest::newRow("old 256")
            << "change" << "256" << "1" << "你输入的原设备地址超出范围，正确值范围为1-255!";
        QTest::newRow("old -1")
            << "change" << "-1" << "1" << "你输入的原设备地址超出范围，正确值范围为1-255!";
        QTest::newRow("new -1") << "change" << "1" << "-1" << "请指定正确的设备地址，正确值范围为1-250!";
        QTest::newRow("new 1e309")
            << "change" << "1" << "1e309" << "请指定正确的设备地址，正确值范围为1-250!";
    }

    void rejections()
    {
        QFETCH(QString, command);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, message);
        const Request r = command == "change" ? changeAddress(first, second)
                                              : parameterWrite(command.mid(3).toInt(), first, second);
        // The refusal is dereferenced without a test, so each row here must be input that the
        // builder refuses.
        QCOMPARE(windowText(*r.refusal), message);
    }
};

QTEST_APPLESS_MAIN(TestFrames)
#include "tst_frames.moc"
