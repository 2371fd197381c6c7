// Station lists, one syntax everywhere, and the watch that tells which sensor a
// hand covers.

#include "sensor/cover.h"
#include "sensor/stationlist.h"

#include <QTest>

Q_DECLARE_METATYPE(StationListError::Kind)

class TestStations : public QObject {
    Q_OBJECT
private slots:
    void lists_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("stations");
        QTest::newRow("one") << "7" << QList<int>{7};
        QTest::newRow("ranges and single ones") << "1-3,17,42" << QList<int>{1, 2, 3, 17, 42};
        QTest::newRow("blanks") << " 5 - 6 , 9 " << QList<int>{5, 6, 9};
        QTest::newRow("in the order listed") << "9,2" << QList<int>{9, 2};
        QTest::newRow("a range of one") << "4-4" << QList<int>{4};
        QTest::newRow("the whole range") << "1-250" << [] { QList<int> all; for (int i = 1; i <= 250; ++i) all << i; return all; }();
    }

    void lists()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, stations);
        const auto parsed = parseStationList(text);
        QVERIFY(std::holds_alternative<QList<int>>(parsed));
        QCOMPARE(std::get<QList<int>>(parsed), stations);
    }

    // Each fault names the part that is wrong, in both languages.
    void faults_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<StationListError::Kind>("kind");
        QTest::addColumn<QString>("part");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("empty") << " " << StationListError::Empty << "" << "the station list is empty" << "请填写站号";
        QTest::newRow("a word") << "1,x,3" << StationListError::NotAnItem << "x" << "\"x\" in the station list is neither" << "“x”既不是地址也不是范围";
        QTest::newRow("an empty item") << "1,,3" << StationListError::NotAnItem << "" << "neither an address nor a range" << "既不是地址也不是范围";
        QTest::newRow("zero, the broadcast") << "0-3" << StationListError::OutOfRange << "0-3" << "\"0-3\" in the station list is out of range; addresses are 1-250" << "地址应为 1-250";
        QTest::newRow("beyond 250") << "240-251" << StationListError::OutOfRange << "240-251" << "out of range" << "超出范围";
        QTest::newRow("negative") << "-3" << StationListError::NotAnItem << "-3" << "neither" << "既不是";
        QTest::newRow("backwards") << "9-3" << StationListError::Backwards << "9-3" << "the range \"9-3\" in the station list runs backwards" << "起点大于终点";
        QTest::newRow("twice") << "1-5,3" << StationListError::Twice << "3" << "station 3 is listed more than once" << "地址 3 出现了不止一次";
        QTest::newRow("a fraction") << "2.5" << StationListError::NotAnItem << "2.5" << "neither" << "既不是";
    }

    void faults()
    {
        QFETCH(QString, text);
        QFETCH(StationListError::Kind, kind);
        QFETCH(QString, part);
        QFETCH(QString, english);
        QFETCH(QString, chinese);
        const auto parsed = parseStationList(text);
        QVERIFY(std::holds_alternative<StationListError>(parsed));
        const StationListError e = std::get<StationListError>(parsed);
        QCOMPARE(e.kind, kind);
        QCOMPARE(e.part, part);
        QVERIFY2(englishText(e).contains(english), qPrintable(englishText(e)));
        QVERIFY2(windowText(e).contains(chinese), qPrintable(windowText(e)));
    }

    // A hand over a sensor: its illuminance below half of its mean of the last ten
    // seconds; it stays covered while the hand is there, and a dim but steady sensor,
    // or noise, is not covered.
    void coverWatch()
    {
        CoverWatch w;
        qint64 t = 0;
        for (int i = 0; i < 10; ++i, t += 500) {
            QVERIFY(!w.add(1, t, 1000 + (i % 2) * 40));
            QVERIFY(!w.add(2, t, 20));
        }
        QVERIFY(!w.add(1, t, 600)); // a cloud, not a hand
        t += 500;
        QVERIFY(w.add(1, t, 300));
        QVERIFY(w.isCovered(1));
        QVERIFY(!w.isCovered(2));
        for (int i = 0; i < 30; ++i) { // held for fifteen seconds
            t += 500;
            QVERIFY(w.add(1, t, 250));
            QVERIFY(!w.add(2, t, 20));
        }
        t += 500;
        QVERIFY(!w.add(1, t, 990)); // the hand is gone
        QVERIFY(!w.isCovered(1));
        // A new sensor with too few readings to know its mean is never covered.
        QVERIFY(!w.add(3, t, 1000));
        QVERIFY(!w.add(3, t + 500, 100));
    }
};

QTEST_APPLESS_MAIN(TestStations)
#include "tst_stations.moc"
