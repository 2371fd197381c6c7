// The line's times, against what Modbus gives for them.

#include "modbus/linetiming.h"

#include <QTest>

class TestLineTiming : public QObject {
    Q_OBJECT
private slots:
    // t3.5 of an 8N1 character (10 bits): 3.65 ms at 9600 baud; Modbus's 11-bit
    // character would make it 4.01 ms. Above 19200 baud Modbus fixes it at 1.75 ms.
    void silenceOfThreeAndAHalfCharacters_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<double>("ms");
        QTest::newRow("2400") << 2400 << 14.583;
        QTest::newRow("9600") << 9600 << 3.646;
        QTest::newRow("19200") << 19200 << 1.823;
        QTest::newRow("38400: fixed") << 38400 << 1.75;
        QTest::newRow("115200: fixed") << 115200 << 1.75;
    }

    void silenceOfThreeAndAHalfCharacters()
    {
        QFETCH(int, baud);
        QFETCH(double, ms);
        QCOMPARE(qRound(linetime::silenceMs(baud) * 1000), qRound(ms * 1000));
    }

    // A read of ten registers at 9600: 8 + 25 bytes of 1.0417 ms, two silences.
    void aTransaction()
    {
        QCOMPARE(modbus::readReplyBytes(10), 25);
        QCOMPARE(qRound(linetime::bytesMs(8, 9600) * 100), 833);
        QCOMPARE(qRound(linetime::transactionMs(9600, 25, 0) * 100), 3438 + 729);
        QCOMPARE(linetime::leastResponseMs(9600, 25), 35);
    }

    // The default timeout: the request and the reply on the line with a silence after
    // each, a sensor that takes up to 100 ms to turn round, and 20 ms for a USB adapter.
    // At 9600 baud a read of ten registers is 8 + 25 bytes of 1.042 ms and two
    // silences of 3.646 ms: 41.7 ms, so 42 + 100 + 20.
    void defaultTimeoutCoversASlowSensor_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("ms");
        QTest::newRow("2400, ten registers") << 2400 << 10 << 167 + 120;
        QTest::newRow("9600, ten registers") << 9600 << 10 << 42 + 120;
        QTest::newRow("9600, one register") << 9600 << 1 << 23 + 120;
        QTest::newRow("19200, ten registers") << 19200 << 10 << 21 + 120;
    }

    void defaultTimeoutCoversASlowSensor()
    {
        QFETCH(int, baud);
        QFETCH(int, registers);
        QFETCH(int, ms);
        QCOMPARE(linetime::defaultTimeoutMs(baud, modbus::readReplyBytes(registers)), ms);
    }
};

QTEST_APPLESS_MAIN(TestLineTiming)
#include "tst_linetiming.moc"
