/*
 * Checks how four text fields become a register read request, and which message appears when they
 * cannot. Accepted fields must give the right frame bytes and also the reply length, threshold and
 * pending kind stored beside them. The fields do not share one rounding, and the checks run in a
 * fixed order, so a row with several bad fields shows which check comes first. The tables in the
 * _data methods drive the test methods of the same name.
 */
#include "modbus/readframe.h"

#include <QTest>

class TestReadFrame : public QObject {
    Q_OBJECT
private slots:
    void frames_data()
    {
        QTest::addColumn<QStringList>("fields"); // station, function, start, count
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("replyLen");
        // Some rows stop after six bytes and leave the CRC unchecked. The last argument is 5 + 2
        // for each register: 7 for one, 25 for ten.
        auto row = [](const char* tag, QStringList fields, const char* hex, int len) {
            QTest::newRow(tag) << fields << QByteArray::fromHex(hex) << len;
        };
        row("defaults", {"1", "3", "0", "1"}, "010300000001840A", 7);
        row("ten registers", {"1", "3", "0", "10"}, "01030000000A", 25);
        row("10.9 is 10", {"1", "3", "0", "10.9"}, "01030000000A", 25);
        // The same 3.7 gives station 3 but function 4: the station drops its fraction, the
        // function is rounded.
        row("address rounded down", {"3.7", "3.7", "0", "1"}, "030400000001", 7);
        row("function 3.5 to 4", {"1", "3.5", "0", "1"}, "010400000001", 7);
        // Function 2.5 goes to the even 2, just as 3.5 above goes to the even 4.
        row("function 2.5 to 2", {"1", "2.5", "0", "1"}, "010200000001", 7);
        row("start 255", {"1", "3", "255", "2"}, "010300FF0002", 9);
        row("broadcast address", {"0", "3", "0", "1"}, "000300000001", 7);
    }

    void frames()
    {
        QFETCH(QStringList, fields);
        QFETCH(QByteArray, frame);
        QFETCH(int, replyLen);
        Request r = readRegisters({fields[0], fields[1], fields[2], fields[3]});
        QVERIFY2(r.accepted(), r.refusal ? qPrintable(windowText(*r.refusal)) : "");
        // readRegisters leaves the CRC open, so it must be put in before the first row's eight
        // bytes can match.
        putCrc(r.frame);
        QCOMPARE(toBytes(r.frame).first(frame.size()), frame);
        QCOMPARE(r.replyLen, qint16(replyLen));
        QCOMPARE(r.threshold, qint16(replyLen));
        QCOMPARE(r.pending, qint16(PendingRead));
    }

    void checks_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("message");
        const QString count = "你输入的数据长度格式有误,正确的值应该为1-10!";
        QTest::newRow("address first") << QStringList{"abc", "x", "x", "x"} << "你输入的设备地址格式有误!";
        QTest::newRow("function") << QStringList{"1", "", "x", "x"} << "你输入的功能码格式有误!";
        // The formats are checked in the order station, function, count, start, which is not the
        // order of the fields. A count that is no number also gets a shorter message than one
        // outside 1 to 10.
        QTest::newRow("count before start")
            << QStringList{"1", "3", "x", "x"} << "你输入的数据长度格式有误!";
        QTest::newRow("start") << QStringList{"1", "3", "x", "1"} << "你输入的起始地址格式有误!";
        QTest::newRow("count 11") << QStringList{"1", "3", "0", "11"} << count;
        QTest::newRow("count 0") << QStringList{"1", "3", "0", "0"} << count;
        // The fraction is dropped before the range is checked, so 0.5 counts as 0 and is refused.
        QTest::newRow("count 0.5") << QStringList{"1", "3", "0", "0.5"} << count;
        QTest::newRow("count -3") << QStringList{"1", "3", "0", "-3"} << count;
        QTest::newRow("count 1e309") << QStringList{"1", "3", "0", "1e309"} << count;
        // The count's range is checked before the station's: 300 is also wrong here but goes
        // unmentioned.
        QTest::newRow("count before range")
            << QStringList{"300", "3", "0", "11"} << count;
        QTest::newRow("address 300")
            << QStringList{"300", "3", "0", "1"} << "你输入的设备地址超出范围，正确值范围为0-255!";
        QTest::newRow("address -1")
            << QStringList{"-1", "3", "0", "1"} << "你输入的设备地址超出范围，正确值范围为0-255!";
        // 255.5 rounds to 256, just past the limit.
        QTest::newRow("function 255.5")
            << QStringList{"1", "255.5", "0", "1"} << "你输入的功能码超出范围，正确值范围为0-255!";
        QTest::newRow("start 256")
            << QStringList{"1", "3", "256", "1"} << "你输入的起始地址超出范围，正确值范围为0-255!";
        QTest::newRow("address range before function")
            << QStringList{"256", "256", "256", "1"}
            << "你输入的设备地址超出范围，正确值范围为0-255!";
    }

    void checks()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        // The refusal is dereferenced directly, so a row that readRegisters accepts does not
        // belong in this table.
        QCOMPARE(windowText(*readRegisters({fields[0], fields[1], fields[2], fields[3]}).refusal), message);
    }
};

QTEST_APPLESS_MAIN(TestReadFrame)
#include "tst_readframe.moc"
