// What a decoded reply reads as in a log: its time, its line, and its illuminance
// in lux.

#include "sensor/illuminance.h"
#include "sensor/reading.h"

#include <QTest>
#include <QTimeZone>

namespace {

QString text(const std::optional<Lux>& lux)
{
    return lux ? lux->text() : QStringLiteral("none");
}

} // namespace

class TestReading : public QObject {
    Q_OBJECT
private slots:
    void isoTimeWithItsOffset_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("text");
        QTest::newRow("UTC") << QByteArray("UTC") << "2026-03-08T07:05:09.042Z";
        QTest::newRow("east") << QByteArray("Asia/Shanghai") << "2026-03-08T07:05:09.042+08:00";
        QTest::newRow("west, summer time") << QByteArray("America/New_York")
                                           << "2026-03-08T07:05:09.042-04:00";
        QTest::newRow("half hour") << QByteArray("Asia/Kolkata") << "2026-03-08T07:05:09.042+05:30";
    }

    void isoTimeWithItsOffset()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, text);
        const QDateTime time(QDate(2026, 3, 8), QTime(7, 5, 9, 42), QTimeZone(zone));
        QCOMPARE(isoTime(time), text);
        QCOMPARE(QDateTime::fromString(text, Qt::ISODateWithMs), time);
    }

    void csvLineUnderRegisterNames()
    {
        const QDateTime time(QDate(2026, 12, 13), QTime(17, 0), QTimeZone("UTC"));
        QCOMPARE(csvHeader(), QString("time,station,start,illuminance_raw,output_current,"
                                      "range_coefficient,offset,unused,da_min,da_max,"
                                      "display_min,display_max,decimal_point,illuminance"));
        QCOMPARE(csvLine({time, 7, 8, {65535, 1}, std::nullopt}),
                 QString("2026-12-13T17:00:00.000Z,7,8,,,,,,,,,65535,1,"));
        QCOMPARE(csvLine({time, 1, 0, {1234}, Lux{1234, 1}}),
                 QString("2026-12-13T17:00:00.000Z,1,0,1234,,,,,,,,,,123.4"));
        // The offset is signed, as written: -5 is sent as 65531.
        QCOMPARE(csvLine({time, 1, 3, {65531}, std::nullopt}),
                 QString("2026-12-13T17:00:00.000Z,1,3,,,,-5,,,,,,,"));
        // Registers beyond the sensor's ten have no column.
        QCOMPARE(csvLine({time, 1, 9, {1, 2}, std::nullopt}).count(u','), 13);
    }

    void luxWithThePointsDigits_data()
    {
        QTest::addColumn<int>("raw");
        QTest::addColumn<int>("point");
        QTest::addColumn<QString>("lux"); // empty: none
        QTest::newRow("point 0") << 1234 << 0 << "1234";
        QTest::newRow("point 1") << 1234 << 1 << "123.4";
        QTest::newRow("trailing zeros kept") << 1000 << 3 << "1.000";
        QTest::newRow("below one") << 5 << 2 << "0.05";
        QTest::newRow("largest") << 65535 << 4 << "6.5535";
        QTest::newRow("zero") << 0 << 1 << "0.0";
        QTest::newRow("point 5: none") << 1234 << 5 << "";
    }

    void luxWithThePointsDigits()
    {
        QFETCH(int, raw);
        QFETCH(int, point);
        QFETCH(QString, lux);
        QCOMPARE(luxText(raw, point).value_or(QString()), lux);
    }

    // The point in the same reading scales it; else the last one its station reported;
    // else there is no lux at all, never the raw value.
    void luxByTheStationsOwnPoint()
    {
        const QDateTime t = QDateTime::currentDateTimeUtc();
        LuxScale scale;
        QVERIFY(!scale.luxOf({t, 1, 0, {1234}, {}}));
        QCOMPARE(text(scale.luxOf({t, 1, 0, {1234, 0, 0, 0, 0, 0, 0, 0, 0, 2}, {}})), QString("12.34"));
        QCOMPARE(text(scale.luxOf({t, 1, 0, {1234}, {}})), QString("12.34"));
        // The reading in which the point changes is scaled by the new one.
        QCOMPARE(text(scale.luxOf({t, 1, 0, {1111, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {}})), QString("111.1"));
        // A point read on its own, as registers 9 and on.
        QVERIFY(!scale.luxOf({t, 1, 9, {3}, {}}));
        QCOMPARE(text(scale.luxOf({t, 1, 0, {1234}, {}})), QString("1.234"));
        // Another station knows nothing of it.
        QVERIFY(!scale.luxOf({t, 2, 0, {1234}, {}}));
        scale.note(2, 0);
        QCOMPARE(text(scale.luxOf({t, 2, 0, {1234}, {}})), QString("1234"));
        // A point the sensor does not have: no lux.
        QVERIFY(!scale.luxOf({t, 2, 0, {1234, 0, 0, 0, 0, 0, 0, 0, 0, 7}, {}}));
    }
};

QTEST_APPLESS_MAIN(TestReading)
#include "tst_reading.moc"
