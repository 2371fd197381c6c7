// The light sum steering the lamps: when they must start, when they stay on and go off,
// a day out of reach, protection above it all; the sun a zone's recent days credit; the
// lamps' own light taken out of what the record saw; and the replay over a few days.

#include "control/replay.h"
#include "control/zone.h"

#include <QDateTime>
#include <QTest>
#include <cmath>

namespace {

qint64 at(const char* local)
{
    return QDateTime::fromString(QLatin1String(local), Qt::ISODate).toSecsSinceEpoch();
}

// HPS of 150 µmol/m²/s over an 18-hour window, a target of 12 mol.
ZoneSettings sumZone()
{
    ZoneSettings z;
    z.name = QStringLiteral("bench-1");
    z.stations = {1};
    z.lamps = std::get<OutputAddress>(parseOutputAddress(QStringLiteral("modbus:20/coil/0")));
    z.lampsWindow = parseDayWindow(QStringLiteral("04:00-22:00"));
    z.dliTarget = 12;
    z.lampsLightSource = lightSource(QStringLiteral("hps"));
    z.lampsMinOffS = 0;
    z.lampsMinOnS = 0;
    return z;
}

OutputMemory standing(bool on, qint64 sinceS)
{
    OutputMemory m;
    m.on = on;
    m.sinceS = sinceS;
    return m;
}

ZoneInputs sumInputs(qint64 nowS, double soFar, std::optional<double> ppfd = 150)
{
    ZoneInputs in;
    in.nowS = nowS;
    in.growDay = QDateTime::fromSecsSinceEpoch(nowS).date();
    in.dayEndS = QDateTime(in.growDay.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
    in.dliSoFar = soFar;
    in.lampsPpfd = ppfd;
    return in;
}

} // namespace

class TestLightSum : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    // 150 µmol/m²/s for the 12 hours from 10:00 to 22:00 is 6.48 mol.
    void whatTheSumAsks_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<double>("soFar");
        QTest::addColumn<double>("credit");
        QTest::addColumn<bool>("on");      // as they stand
        QTest::addColumn<QString>("onBy"); // empty: none
        QTest::addColumn<bool>("measured");
        QTest::addColumn<int>("want"); // -1 none, 0 off, 1 on
        QTest::addColumn<QString>("reason");
        QTest::newRow("lamps alone fall short: must start")
            << "10:00" << 5.0 << 0.0 << false << "" << true << 1 << "must start";
        QTest::newRow("the lamps can still make it up later")
            << "10:00" << 6.0 << 0.0 << false << "" << true << 0 << "come to more than";
        QTest::newRow("the sun counted on puts it off")
            << "10:00" << 5.0 << 1.0 << false << "" << true << 0 << "1.00 mol of sun";
        QTest::newRow("just enough: start now")
            << "10:00" << 5.52 << 0.0 << false << "" << true << 1 << "must start";
        QTest::newRow("on stays on until met")
            << "10:00" << 9.0 << 0.0 << true << "" << true << 1 << "on until it is met";
        QTest::newRow("met: off") << "10:00" << 12.0 << 0.0 << true << "" << true << 0
                                  << "the target is met";
        QTest::newRow("met: never on") << "21:00" << 12.3 << 0.0 << false << "16:00" << true << 0
                                       << "the target is met";
        QTest::newRow("lamps-on-by has come")
            << "16:00" << 11.0 << 0.0 << false << "16:00" << true << 1 << "lamps-on-by 16:00";
        QTest::newRow("before lamps-on-by") << "15:59" << 11.0 << 0.0 << false << "16:00" << true
                                            << 0 << "come to more than";
        QTest::newRow("not measured: on at lamps-on-by only")
            << "10:00" << 1.0 << 0.0 << false << "16:00" << false << 0 << "not measured";
        QTest::newRow("outside the window, whatever the sum")
            << "22:00" << 1.0 << 0.0 << true << "16:00" << true << 0 << "outside lamps-window";
    }
    void whatTheSumAsks()
    {
        QFETCH(QString, now);
        QFETCH(double, soFar);
        QFETCH(double, credit);
        QFETCH(bool, on);
        QFETCH(QString, onBy);
        QFETCH(bool, measured);
        QFETCH(int, want);
        QFETCH(QString, reason);
        ZoneSettings z = sumZone();
        if (!onBy.isEmpty())
            z.lampsOnBy = QTime::fromString(onBy, QStringLiteral("HH:mm"));
        const qint64 nowS = at(qPrintable(QStringLiteral("2026-06-01T") + now + ":00"));
        ZoneInputs in = sumInputs(nowS, soFar, measured ? std::optional(150.0) : std::nullopt);
        in.sunCredit = credit;
        const ZoneDecision d = decide(z, in, standing(on, nowS - 3600), {});
        QCOMPARE(d.lamps.want, want < 0 ? std::nullopt : std::optional<bool>(want == 1));
        QVERIFY2(d.lamps.reason.contains(reason), qPrintable(d.lamps.reason));
    }

    // Protection outranks the sum: the least time on holds lamps past their target, the
    // restrike lockout and the starts cap hold them off when they must start.
    void protectionOutranksTheSum()
    {
        ZoneSettings z = sumZone();
        z.lampsMinOnS = 30 * 60;
        z.lampsMinOffS = 20 * 60;
        const qint64 now = at("2026-06-01T10:00:00");
        ZoneDecision d = decide(z, sumInputs(now, 12.1), standing(true, now - 600), {});
        QCOMPARE(d.lamps.want, std::optional(false));
        QVERIFY(!d.lamps.change);
        QVERIFY2(d.lamps.blocked.contains("on for at least 30 min"), qPrintable(d.lamps.blocked));
        d = decide(z, sumInputs(now, 1), standing(false, now - 600), {});
        QCOMPARE(d.lamps.want, std::optional(true));
        QVERIFY(!d.lamps.change);
        QVERIFY2(d.lamps.blocked.contains("restrike lockout"), qPrintable(d.lamps.blocked));
        OutputMemory capped = standing(false, now - 3600);
        capped.starts = z.lampsMaxStarts;
        capped.startsDay = QDate(2026, 6, 1);
        d = decide(z, sumInputs(now, 1), capped, {});
        QVERIFY(!d.lamps.change);
        QVERIFY2(d.lamps.blocked.contains("at most 3"), qPrintable(d.lamps.blocked));
    }

    // Out of reach only when the lamps from now on and the most sun recent days brought
    // cannot close the gap; without a record of those days it is not guessed.
    void aDayOutOfReach_data()
    {
        QTest::addColumn<double>("soFar");
        QTest::addColumn<std::optional<double>>("sunAtMost");
        QTest::addColumn<bool>("outOfReach");
        // 20:00: the lamps can add 1.08 mol by 22:00.
        QTest::newRow("short even with the sun") << 10.0 << std::optional(0.5) << true;
        QTest::newRow("the sun could close it") << 10.0 << std::optional(1.0) << false;
        QTest::newRow("no recent days: not said") << 2.0 << std::optional<double>() << false;
        QTest::newRow("met") << 12.0 << std::optional(0.0) << false;
    }
    void aDayOutOfReach()
    {
        QFETCH(double, soFar);
        QFETCH(std::optional<double>, sunAtMost);
        QFETCH(bool, outOfReach);
        ZoneInputs in = sumInputs(at("2026-06-01T20:00:00"), soFar);
        in.sunAtMost = sunAtMost;
        const ZoneDecision d = decide(sumZone(), in, standing(true, in.nowS - 3600), {});
        QCOMPARE(d.outOfReach, outOfReach);
        if (soFar < 12)
            QCOMPARE(d.lamps.want, std::optional(true)); // on through the rest of the window
    }

    void settingsCheckedWhole_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("why"); // empty: good
        QTest::newRow("good") << 0 << "";
        QTest::newRow("levels and the sum") << 1 << "not both";
        QTest::newRow("no light source") << 2 << "needs lamps-light-source";
        QTest::newRow("on-by in the dark") << 3 << "falls outside lamps-window";
        QTest::newRow("credit without a target") << 4 << "need dli-target";
    }
    void settingsCheckedWhole()
    {
        QFETCH(int, which);
        QFETCH(QString, why);
        ZoneSettings z = sumZone();
        if (which == 1)
            z.lampsOnBelow = 100, z.lampsOffAbove = 200;
        if (which == 2)
            z.lampsLightSource.reset();
        if (which == 3)
            z.lampsOnBy = QTime(23, 0);
        if (which == 4)
            z.dliTarget.reset(), z.sunCredit = SunCredit::Recent;
        const auto problem = checkZone(z);
        if (why.isEmpty())
            QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        else
            QVERIFY2(problem && problem->contains(why), qPrintable(problem.value_or("none")));
    }

    // Of seven days the second least, between two times of day, a minute's part by its
    // seconds; nothing counted on with fewer than three days.
    void recentSun()
    {
        SunHistory h;
        for (double mol : {0.3, 0.1, 0.7}) // a mol a minute... per minute of the first hour
            h.addDay(QList<double>(60, mol / 60));
        QCOMPARE(h.days(), 3);
        QVERIFY(std::abs(h.credit(0, 3600) - 0.1) < 1e-9);
        QVERIFY(std::abs(*h.atMost(0, 1800) - 0.35) < 1e-9);
        QVERIFY(std::abs(h.credit(90, 150) - 0.1 / 60) < 1e-9); // a minute, from its half
        SunHistory two;
        two.addDay(QList<double>(60, 1));
        two.addDay(QList<double>(60, 1));
        QCOMPARE(two.credit(0, 3600), 0.0);
        QCOMPARE(SunHistory().atMost(0, 60), std::optional<double>());
        for (double mol : {0.5, 0.6, 0.2, 0.9, 0.4, 0.8, 0.05}) // eight days: the first goes
            h.addDay(QList<double>(60, mol / 60));
        QCOMPARE(h.days(), SunHistory::Days);
        QVERIFY(std::abs(h.credit(0, 3600) - 0.2) < 1e-9);
    }

    // The record saw the lamps' light as the sun's while they stood on: taken out by the
    // seconds they stood on, never below dark.
    void theLampsTakenOut()
    {
        LampsLight lamps;
        lamps.lux = {{1, 8000}, {2, 6000}};
        LightSettings light;
        const auto minute = [](int station, double mean, double seconds) {
            SpanRow r;
            r.station = station;
            r.light.readings = 1;
            r.light.seconds = seconds;
            r.light.luxSeconds = mean * seconds;
            return r;
        };
        // The lamps on for half the minute. Station 1 covered all of it; station 2 half,
        // so a quarter with the lamps, and it read less than they give.
        const auto sun = sunOfMinute({minute(1, 14'000, 60), minute(2, 2000, 30)}, 30, &lamps,
                                     light);
        QVERIFY(sun);
        QVERIFY(std::abs(sun->lux - (10'000 + 0) / 2.0) < 1e-6);
        QVERIFY(std::abs(sun->mol - lightIntegral(10'000 * 60, 0.0185) / 2) < 1e-12);
        QCOMPARE(sunOfMinute(QList<SpanRow>(), 0, &lamps, light), std::nullopt);
        QCOMPARE(*lamps.meanAt({1, 2, 3}), 7000.0);
    }

    // Three days of the same sun, the lamps' light measured: the replay starts the lamps
    // as the sum asks, puts them out once it is met, and gives the same days twice.
    void replayedDays()
    {
        ZoneSettings z = sumZone();
        z.lampWatts = 1000;
        LampsLight lamps;
        lamps.lux = {{1, 150 / 0.0122}}; // HPS: 150 µmol/m²/s
        LightSettings light;
        const auto run = [&] {
            ZoneReplay replay(z, light, lamps, QDate(2026, 6, 2));
            for (qint64 s = at("2026-06-01T00:00:00"); s < at("2026-06-04T00:00:00"); s += 60) {
                // A dull day: a sine of 15 klx from 06:00 to 18:00, 7.6 mol.
                const double h = double((s + 8 * 3600) % 86400) / 3600;
                const double lux = h > 6 && h < 18 ? 15'000 * std::sin((h - 6) / 12 * M_PI) : 0;
                SpanRow r;
                r.station = 1;
                r.startS = s;
                r.light.readings = 1;
                r.light.seconds = 60;
                r.light.luxSeconds = lux * 60;
                replay.minute(s, std::span(&r, 1), 0);
            }
            return replay.finish();
        };
        const QList<ReplayDay> days = run();
        QCOMPARE(days.size(), 2);
        const ReplayDay& d = days[0];
        QCOMPARE(d.date, QDate(2026, 6, 2));
        // Nor the sun nor the lamps alone reach 12 mol: the lamps start with the window.
        QVERIFY2(d.sunMol > 5 && d.sunMol < 12, qPrintable(QString::number(d.sunMol)));
        QVERIFY(!d.switches.isEmpty());
        QCOMPARE(d.switches.first().s, at("2026-06-02T04:00:00"));
        QCOMPARE(d.switches.first().to, std::optional(true));
        // Off once met; the afternoon's sun adds to it after.
        QVERIFY2(d.mol() >= 12, qPrintable(QString::number(d.mol())));
        QCOMPARE(d.switches.last().to, std::optional(false));
        QVERIFY2(d.switches.last().reason.contains("met"), qPrintable(d.switches.last().reason));
        QCOMPARE(d.starts, 1);
        QVERIFY(d.lampSeconds < d.fixedLampSeconds);
        QCOMPARE(d.fixedLampSeconds, 18 * 3600.0);
        QVERIFY(d.knownSunLampSeconds <= d.lampSeconds);
        QVERIFY(d.couldReach);
        const QList<ReplayDay> again = run();
        QCOMPARE(again.size(), days.size());
        for (qsizetype i = 0; i < days.size(); ++i)
            QCOMPARE(again[i].switches, days[i].switches);
    }
};

QTEST_GUILESS_MAIN(TestLightSum)
#include "tst_lightsum.moc"
