/*
 * Checks both directions of a relay board's traffic: the complete request frames that write or
 * read channels, and the on/off states taken out of a reply. Each _data method fills a table, and
 * Qt Test runs the method of the same name once for each row. The kind of channel decides the
 * function code and how a state is coded: a coil is set with FF00 and read back as a packed bit, a
 * register holds a whole word of 0 or 1.
 */
#include "modbus/channels.h"

#include <QTest>

Q_DECLARE_METATYPE(ChannelKind)

// A relay board's frames byte for byte, their CRCs worked out apart from the tool's.
class TestChannels : public QObject {
    Q_OBJECT
private slots:
    void frames_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("hex");
        const auto bytes = [](const Frame& f) { return toBytes(f); };
        QTest::newRow("coil 0 on") << bytes(channelWrite(ChannelKind::Coil, 20, 0, true)) << QByteArray("14050000ff008eff");
        QTest::newRow("coil 3 off") << bytes(channelWrite(ChannelKind::Coil, 20, 3, false)) << QByteArray("1405000300003f0f");
        QTest::newRow("register 1 on") << bytes(channelWrite(ChannelKind::Register, 21, 1, true)) << QByteArray("1506000100011ade");
        QTest::newRow("read 4 coils") << bytes(channelsRead(ChannelKind::Coil, 20, 0, 4)) << QByteArray("1401000000043f0c");
        QTest::newRow("read 4 registers") << bytes(channelsRead(ChannelKind::Register, 21, 0, 4)) << QByteArray("150300000004471d");
    }
    void frames()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, hex);
        // toHex gives lower case, so the expected strings must be lower case too.
        QCOMPARE(frame.toHex(), hex);
    }

    void readBack_data()
    {
        QTest::addColumn<ChannelKind>("kind");
        QTest::addColumn<int>("station");
        QTest::addColumn<int>("count");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("on"); // empty: not believed
        // The data byte 05 is binary 0101 and channel 0 is the lowest bit, so channels 0 and 2 are
        // on.
        QTest::newRow("coils") << ChannelKind::Coil << 20 << 4 << QByteArray("140101059587") << "1010";
        QTest::newRow("registers") << ChannelKind::Register << 21 << 4 << QByteArray("1503080000000100000000e9e7") << "0100";
        QTest::newRow("a register neither 0 nor 1") << ChannelKind::Register << 21 << 4 << QByteArray("1503080000000200000000ade7") << "";
        QTest::newRow("a bad CRC") << ChannelKind::Coil << 20 << 4 << QByteArray("140101059588") << "";
        QTest::newRow("another station") << ChannelKind::Coil << 21 << 4 << QByteArray("140101059587") << "";
        // Five registers need ten data bytes. This is the reply accepted above for four registers,
        // so only the count is at odds with it.
        QTest::newRow("fewer channels than asked") << ChannelKind::Register << 21 << 5 << QByteArray("1503080000000100000000e9e7") << "";
    }
    void readBack()
    {
        QFETCH(ChannelKind, kind);
        QFETCH(int, station);
        QFETCH(int, count);
        QFETCH(QByteArray, reply);
        QFETCH(QString, on);
        const auto read = channelsReadBack(QByteArray::fromHex(reply), kind, station, count);
        if (on.isEmpty()) {
            // A refused reply holds no value, so the test has to return before the loop below
            // dereferences it.
            QVERIFY(!read);
            return;
        }
        QVERIFY(read);
        QString said;
        for (bool b : *read)
            said += b ? u'1' : u'0';
        QCOMPARE(said, on);
    }
};

QTEST_GUILESS_MAIN(TestChannels)
#include "tst_channels.moc"
