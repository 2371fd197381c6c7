// The light record's rules, without a store file: a reading's light held until the
// next, minute by minute, a silence a gap; the daily light integral of each light source;
// a grow day that starts at a set time; today's sum kept across a restart.

#include "record/accumulator.h"
#include "record/growday.h"
#include "record/lightrecord.h"
#include "record/outputdays.h"
#include "record/logimport.h"
#include "record/lightsource.h"
#include "sensor/perstation.h"
#include "support/memorystore.h"

#include <QTest>

namespace {

qint64 at(const char* local)
{
    return QDateTime::fromString(QLatin1String(local), Qt::ISODate).toMSecsSinceEpoch();
}

} // namespace

class TestLightRecord : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    // A value holds until the next reading, split over the minutes it covers; a silence
    // longer than HoldMaxS holds only HoldMaxS; a reading without its illuminance ends
    // what held.
    void heldUntilTheNextReading()
    {
        LightAccumulator a;
        const qint64 t0 = at("2026-06-01T12:00:30");
        QVERIFY(a.add(1, t0, 1000).size() == 1);
        const QList<SpanRow> rows = a.add(1, t0 + 60'000, 3000); // 12:01:30
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].light.seconds, 30.0);
        QCOMPARE(rows[0].light.luxSeconds, 30'000.0);
        QCOMPARE(rows[1].light.seconds, 30.0);
        QCOMPARE(rows[1].light.readings, 1);
        QCOMPARE(rows[1].light.max, 3000.0);
        // Ten minutes of silence: two of them held, the rest a gap.
        qint64 held = 0;
        for (const SpanRow& r : a.add(1, t0 + 11 * 60'000, 3000))
            held += qint64(r.light.seconds);
        QCOMPARE(held, LightAccumulator::HoldMaxS);
        a.add(1, t0 + 11 * 60'000 + 1000, std::nullopt);
        for (const SpanRow& r : a.add(1, t0 + 11 * 60'000 + 2000, 3000))
            QCOMPARE(r.light.seconds, 0.0);
    }

    // A value holds for the time that passed on the steady clock: a wall clock set
    // forward three hours holds nothing across the hours it skipped, and the step is told
    // once; one set back holds nothing twice.
    void heldByTheTimeThatPassed_data()
    {
        QTest::addColumn<qint64>("stepMs");
        QTest::addColumn<double>("heldS"); // what the step's second adds
        QTest::newRow("forward 3 h") << qint64(3 * 3600'000) << 1.0;
        QTest::newRow("forward 1 min") << qint64(60'000) << 1.0;
        QTest::newRow("back 1 min") << qint64(-60'000) << 0.0;
        QTest::newRow("no step") << qint64(0) << 1.0;
    }
    void heldByTheTimeThatPassed()
    {
        QFETCH(qint64, stepMs);
        QFETCH(double, heldS);
        LightAccumulator a;
        const qint64 t0 = at("2026-06-01T12:00:00");
        double seconds = 0;
        auto add = [&](qint64 wall, qint64 steady) {
            for (const SpanRow& r : a.add(1, wall, 60000, steady))
                seconds += r.light.seconds;
        };
        for (qint64 s = 0; s <= 10; ++s)
            add(t0 + s * 1000, s * 1000);
        QCOMPARE(seconds, 10.0);
        QVERIFY(!a.takeClockStep());
        add(t0 + 11'000 + stepMs, 11'000); // a second later by the steady clock
        QCOMPARE(seconds, 10.0 + heldS);
        QCOMPARE(a.takeClockStep().value_or(0), stepMs);
        QVERIFY(!a.takeClockStep());
        for (const SpanRow& r : a.until(t0 + 12'000 + stepMs, 12'000))
            seconds += r.light.seconds;
        QCOMPARE(seconds, 11.0 + heldS);
        QVERIFY(!a.takeClockStep());
    }

    // The seconds a value at the display maximum held are saturated; a reading below it
    // ends them.
    void saturatedSecondsHeld()
    {
        LightAccumulator a;
        const qint64 t0 = at("2026-06-01T12:00:00");
        Exposure e;
        auto take = [&e](const QList<SpanRow>& rows) {
            for (const SpanRow& r : rows)
                e += r.light;
        };
        take(a.add(1, t0, 2000, std::nullopt, true));
        take(a.add(1, t0 + 30'000, 1990));
        take(a.add(1, t0 + 40'000, 2000, std::nullopt, true));
        take(a.until(t0 + 45'000));
        QCOMPARE(e.seconds, 45.0);
        QCOMPARE(e.saturatedSeconds, 35.0);
        QCOMPARE(e.saturatedMinutes(), qint64(1));
        QCOMPARE(Exposure().saturatedMinutes(), qint64(0));
    }

    // The grow day starts at its set local time; one that changes the clock is shorter
    // or longer.
    void growDays()
    {
        const DayClock sixAm(QTime(6, 0));
        GrowDay d = sixAm.dayOf(at("2026-06-02T05:59:59") / 1000);
        QCOMPARE(d.date, QDate(2026, 6, 1));
        QCOMPARE(d.lengthS(), 86400);
        QCOMPARE(sixAm.dayOf(at("2026-06-02T06:00:00") / 1000).date, QDate(2026, 6, 2));
        qputenv("TZ", "Europe/Berlin");
        QCOMPARE(DayClock().day(QDate(2026, 3, 29)).lengthS(), 23 * 3600);
        QCOMPARE(DayClock().day(QDate(2026, 10, 25)).lengthS(), 25 * 3600);
        qputenv("TZ", "Asia/Shanghai");
    }

    // A day of 20 000 lux for 12 hours: 864 lux-hours; as sunlight 15.98 mol/m²/d.
    void lightIntegralOfEachSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("dli");
        for (const LightSource& s : knownLightSources())
            QTest::newRow(qPrintable(s.name)) << s.name << 20'000 * 12 * 3600 * s.ppfdPerLux / 1e6;
        QTest::newRow("an LED measured at 0.0160") << "0.0160" << 13.824;
    }

    void lightIntegralOfEachSource()
    {
        QFETCH(QString, source);
        QFETCH(double, dli);
        const auto s = lightSource(source);
        QVERIFY(s);
        QCOMPARE(qRound(lightIntegral(20'000.0 * 12 * 3600, s->ppfdPerLux) * 1000), qRound(dli * 1000));
        QVERIFY(!lightSource("candle") && !lightSource("1.5") && !lightSource("-0.01"));
    }

    // The record's today and yesterday, from the store when it begins; what held until a
    // flush is in it; a failing store loses nothing and is counted.
    void todaySurvivesARestart()
    {
        MemoryStore store;
        const qint64 morning = at("2026-06-01T08:00:00");
        {
            LightRecord record(store, LightSettings{}, 35);
            record.begin({1}, morning / 1000);
            for (qint64 s = 0; s <= 3600; s += 10)
                record.reading(1, morning + s * 1000, 500);
            QCOMPARE(record.light(1, morning / 1000 + 3600).todayLight.luxSeconds, 500.0 * 3600);
            QVERIFY(!record.flush(morning + 3600'000));
        }
        LightRecord again(store, LightSettings{}, 35);
        again.begin({1}, morning / 1000 + 7200);
        QCOMPARE(again.light(1, morning / 1000 + 7200).todayLight.luxSeconds, 500.0 * 3600);
        // The next day: what was today is yesterday, whole days of it unlit.
        const StationLight tomorrow = again.light(1, morning / 1000 + 86400);
        QCOMPARE(tomorrow.yesterday.dli, lightIntegral(500.0 * 3600, Sunlight.ppfdPerLux));
        QVERIFY(tomorrow.yesterday.partial);
        QCOMPARE(tomorrow.yesterday.coverage, 3600.0 / 86400);
        store.refuse = true;
        for (qint64 s = 0; s <= 60; s += 10)
            again.reading(1, morning + 7200'000 + s * 1000, 800);
        // 40 s after the last reading: its value held them.
        QCOMPARE(*again.flush(morning + 7300'000), QString("database is locked"));
        QCOMPARE(again.writesFailed(), 1);
        QCOMPARE(again.waiting(), std::size_t(2));
        store.refuse = false;
        QVERIFY(!again.flush(morning + 7360'000));
        QCOMPARE(again.waiting(), std::size_t(0));
        // Held 100 s to the first flush, 60 s more to the second: 160 s of 800 lux.
        QCOMPARE(store.days({1}, QDate(2026, 6, 1), QDate(2026, 6, 1)).rows.first().light.luxSeconds,
                 500.0 * 3600 + 800.0 * 160);
    }

    // An output's minutes summed by grow day: a day from 06:00 splits the night's, each
    // zone and output apart, the energy only where the lamps' power was known.
    void outputMinutesByGrowDay()
    {
        const DayClock sixAm(QTime(6, 0));
        const qint64 five = at("2026-06-02T05:59:00") / 1000;
        const QList<OutputMinuteRow> minutes = {
            {"a", "lamps", five - 60, 60, 1, 100},
            {"a", "lamps", five, 60, 0, std::nullopt},
            {"a", "lamps", five + 60, 30, 1, 50},
            {"a", "shade", five + 60, 60, 0, std::nullopt},
            {"b", "lamps", five + 60, 60, 0, std::nullopt},
        };
        QCOMPARE(outputDays(minutes, sixAm),
                 QList<OutputDay>({{"a", "lamps", QDate(2026, 6, 1), 120, 1, 100},
                                   {"a", "lamps", QDate(2026, 6, 2), 30, 1, 50},
                                   {"a", "shade", QDate(2026, 6, 2), 60, 0, std::nullopt},
                                   {"b", "lamps", QDate(2026, 6, 2), 60, 0, std::nullopt}}));
    }

    // Readings that run on past the grow day's end: each minute goes to its own day.
    void readingsPastTheDaysEnd()
    {
        MemoryStore store;
        LightSettings settings;
        settings.clock = DayClock(QTime(6, 0));
        LightRecord record(store, settings, 35);
        const qint64 start = at("2026-06-02T05:30:00");
        record.begin({1}, start / 1000);
        for (qint64 s = 0; s <= 3600; s += 10)
            record.reading(1, start + s * 1000, 1000);
        const StationLight l = record.light(1, start / 1000 + 3600);
        QCOMPARE(l.today.date, QDate(2026, 6, 2));
        QCOMPARE(l.todayLight.luxSeconds, 1000.0 * 1800);
        QCOMPARE(l.yesterday.coverage, 1800.0 / 86400);
    }

    // Forty days of logs, a reading a minute, imported a log at a time while the store
    // keeps ten days of minutes: it never holds many more than that, and every day's sum
    // is whole, with a grow day from 06:30 that spans two logs.
    void anImportKeepsMinutesAsTheWatchDoes()
    {
        MemoryStore store;
        const DayClock clock(QTime(6, 30));
        const QDate first(2026, 3, 1);
        const qint64 keepFrom = clock.day(first.addDays(30)).startS;
        LogImport import(store, clock, keepFrom);
        for (int d = 0; d < 40; ++d) {
            const QDateTime midnight(first.addDays(d), QTime(0, 0));
            for (int m = 0; m < 1440; ++m)
                for (int station : {1, 2})
                    import.add(LoggedReading{midnight.addSecs(m * 60), station, 1000.0 * station});
            QVERIFY(!import.endOfLog());
            QVERIFY(store.minuteCount() <= std::size_t(2 * 1440 * 12));
        }
        QVERIFY(!import.finish());
        QCOMPARE(import.readings(), qint64(40 * 1440 * 2));
        QVERIFY(store.mostMinutes <= std::size_t(2 * 1440 * 13));
        QCOMPARE(store.minuteCount(), std::size_t(2 * (1440 * 10 - 6 * 60 - 30)));
        // Each whole grow day of the import: a day of 1000 lux, and of 2000.
        const StoreRows<DayRow> days = store.days({}, first, first.addDays(38));
        QCOMPARE(days.rows.size(), 2 * 39);
        for (const DayRow& day : days.rows)
            if (day.date > first)
                QCOMPARE(day.light.luxSeconds, 1000.0 * day.station * day.lengthS);
    }

    // "[LIST:]VALUE": the last naming a station is its own, then the one for all.
    void perStationSettings()
    {
        PerStation<double> targets(0);
        for (const char* given : {"12", "3-5:20", "4:25"}) {
            const auto split = splitPerStation(given);
            const auto& [stations, value] = std::get<std::pair<QList<int>, QString>>(split);
            targets.add(stations, value.toDouble());
        }
        QCOMPARE(targets.of(1), 12.0);
        QCOMPARE(targets.of(3), 20.0);
        QCOMPARE(targets.of(4), 25.0);
        QVERIFY(std::holds_alternative<QString>(splitPerStation("5-3:hps")));
        const auto whole = splitPerStation("from=06:00");
        QCOMPARE(std::get<0>(whole).second, QString("from=06:00"));
    }
};

QTEST_GUILESS_MAIN(TestLightRecord)
#include "tst_lightrecord.moc"
