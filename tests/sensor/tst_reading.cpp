// What a decoded reply reads as in a log: its time and its line.

#include "sensor/reading.h"

#include <QTest>
#include <QTimeZone>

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
        QCOMPARE(csvLine({time, 7, 8, {65535, 1}, std::nullopt}),
                 QString("2026-12-13T17:00:00.000Z,7,8,,,,,,,,,65535,1,"));
        QCOMPARE(csvLine({time, 1, 0, {1234}, QString("123.4")}),
                 QString("2026-12-13T17:00:00.000Z,1,0,1234,,,,,,,,,,123.4"));
        // Registers beyond the sensor's ten have no column.
        QCOMPARE(csvLine({time, 1, 9, {1, 2}, std::nullopt}).count(u','), 13);
    }
};

QTEST_APPLESS_MAIN(TestReading)
#include "tst_reading.moc"
