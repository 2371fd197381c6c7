/*
 * Replays short scripts of readings, silences and passing time into a StationJudge and compares
 * the events it gives, as text, with the expected list. Time comes from the script and not from a
 * clock, so an hour passes at once and results repeat exactly. The table rows each get a fresh
 * judge; the reload test keeps one judge over several runs, because what it checks is the state
 * carried across a change of settings. The last tests go through SiteJudge, which picks limits by
 * station, and through the parsers of limits and durations.
 */
#include "judge/duration.h"
#include "judge/sitejudge.h"

#include <QTest>

// A station judged through a script of what happens, second by second:
//   "R n"  a reading of raw n (1 lux a count), "M n" the display maximum from now on,
//   "A"    the station went away, "T" time passes;
// each step "at seconds: what", and the events it should come to, each "seconds kind to".
namespace {

// Steps are played in list order and never sorted, and two may share a second. The order then
// matters: "M 2000" has to stand before the "R 2000" of the same second to count for it.
struct Step {
    qint64 s;
    QString what;
};

// With a judge passed in, settings goes unused and that judge's state carries on, so the steps
// must continue its time. The display maximum does not carry over: it starts unset in each call.
QStringList run(const StationJudge::Settings& settings, const QList<Step>& steps,
                StationJudge* judge = nullptr)
{
    StationJudge own(1, settings);
    StationJudge& j = judge ? *judge : own;
    QStringList said;
    std::optional<quint16> displayMax;
    const QTime noon(12, 0);
    for (const Step& step : steps) {
        const qint64 ms = step.s * 1000;
        const QString kind = step.what.section(u' ', 0, 0);
        // "A" and "T" have no number; the empty section converts to 0, which their branches do not
        // use.
        const int n = step.what.section(u' ', 1, 1).toInt();
        QList<StationEvent> events;
        if (kind == "R")
            events = j.reading(ms, quint16(n), displayMax, double(n), noon.addSecs(int(step.s)));
        else if (kind == "M")
            displayMax = quint16(n);
        else if (kind == "A")
            events = j.away(ms);
        else
            events = j.tick(ms, noon.addSecs(int(step.s)));
        // The division drops the milliseconds, which loses nothing here since steps fall on whole
        // seconds.
        for (const StationEvent& e : events)
            said << QStringLiteral("%1 %2 %3").arg(e.ms / 1000).arg(eventKindKey(e.kind), eventToKey(e.to));
    }
    return said;
}

// Readings of raw from s to s + seconds, one a second, each a little different so that
// nothing freezes.
QList<Step> readings(qint64 from, qint64 seconds, int raw)
{
    QList<Step> steps;
    // The end is exclusive: readings(5, 9, 1500) covers seconds 5 to 13. Odd seconds get raw + 1,
    // so a limit placed between raw and raw + 1 would be crossed back and forth.
    for (qint64 t = from; t < from + seconds; ++t)
        steps << Step{t, QStringLiteral("R %1").arg(raw + int(t % 2))};
    return steps;
}

StationJudge::Settings high(double limit, double deadband, qint64 delayS)
{
    StationJudge::Settings s;
    // An hour is far longer than the scripts that use these settings, so a frozen fault cannot mix
    // with the limit's events.
    s.frozenAfterS = 3600;
    Limits l;
    l.high = limit;
    l.deadband = deadband;
    l.delayS = delayS;
    s.limits << l;
    return s;
}

} // namespace

class TestJudge : public QObject {
    Q_OBJECT
private slots:
    // The column names and types here must match the QFETCH lines of judged(), or the test fails
    // when it runs.
    void judged_data()
    {
        QTest::addColumn<StationJudge::Settings>("settings");
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("events");

        // Off-normal needs more than 1000 for 10 s; the return needs less than 1000 - 100 = 900,
        // also for 10 s. A value of 950 is inside the limit but not yet a return.
        const auto limit = high(1000, 100, 10);
        QTest::newRow("crossed for less than the delay") << limit << readings(0, 5, 500) + readings(5, 9, 1500)
                                                         + readings(14, 20, 500) << QStringList{};
        QTest::newRow("crossed for the delay: one event")
            << limit << readings(0, 5, 500) + readings(5, 30, 1500) << QStringList{"15 high off-normal"};
        QTest::newRow("back inside by less than the deadband: no return")
            << limit << readings(0, 20, 1500) + readings(20, 60, 950) << QStringList{"10 high off-normal"};
        // Below 900 from 20 s, but the 950 at 25 s breaks the count before its 10 s are up. It
        // starts anew at 28 s, hence 28 + 10 = 38.
        QTest::newRow("back by more, for the delay: one return")
            << limit << readings(0, 20, 1500) + readings(20, 5, 850) + readings(25, 3, 950)
                   + readings(28, 20, 850)
            << QStringList{"10 high off-normal", "38 high normal"};
        // No reading comes at 10 s, so the event has to come out of tick(). The tick at 11 s shows
        // that it is not said twice.
        QTest::newRow("the delay ends between readings")
            << limit << QList<Step>{{0, "R 1500"}, {4, "R 1501"}, {9, "T"}, {10, "T"}, {11, "T"}}
            << QStringList{"10 high off-normal"};

        StationJudge::Settings frozen;
        frozen.frozenAfterS = 60;
        QTest::newRow("frozen after its duration, clear on a change")
            << frozen << QList<Step>{{0, "R 700"}, {30, "R 700"}, {59, "R 700"}, {60, "R 700"}, {61, "R 700"},
                                     {90, "R 701"}, {100, "R 701"}}
            << QStringList{"60 frozen fault", "90 frozen normal"};
        QTest::newRow("a steady 0 is a dark room, not frozen")
            << frozen << QList<Step>{{0, "R 0"}, {100, "R 0"}, {1000, "R 0"}} << QStringList{};
        // The same 700 after the silence leaves the fault standing without a second event; it
        // takes the 701 at 200 s to clear it.
        QTest::newRow("frozen before a silence is frozen after it")
            << frozen << QList<Step>{{0, "R 700"}, {61, "R 700"}, {70, "A"}, {80, "R 700"}, {200, "R 701"}}
            << QStringList{"61 frozen fault", "70 away fault", "80 away normal", "200 frozen normal"};
        // The count starts again with the first reading after the silence: 55 + 60 = 115. Counted
        // from 0 s, the reading at 100 s would already be frozen.
        QTest::newRow("a silence is no time the register was seen not to change")
            << frozen << QList<Step>{{0, "R 700"}, {50, "A"}, {55, "R 700"}, {100, "R 700"}, {115, "R 700"}}
            << QStringList{"50 away fault", "55 away normal", "115 frozen fault"};

        QTest::newRow("held at the display maximum is saturated only, however long")
            << frozen << QList<Step>{{0, "M 2000"}, {0, "R 2000"}, {30, "R 2000"}, {61, "R 2000"},
                                     {200, "R 2000"}, {210, "R 1990"}, {220, "R 1991"}}
            << QStringList{"0 saturated fault", "210 saturated normal"};
        QTest::newRow("a steady dim value under the floor is a dark site, not frozen")
            << frozen << QList<Step>{{0, "R 3"}, {100, "R 3"}, {1000, "R 3"}} << QStringList{};
        // A steady 3 stays quiet where a steady 6 freezes, so this row and the one before depend
        // on the default floor lying between them. The count runs from 110 s: 110 + 60 = 170.
        QTest::newRow("the time under the floor does not count toward frozen")
            << frozen << QList<Step>{{0, "R 3"}, {100, "R 3"}, {110, "R 6"}, {150, "R 6"}, {170, "R 6"}}
            << QStringList{"170 frozen fault"};
        StationJudge::Settings floorless = frozen;
        floorless.frozenAboveLux = 0;
        QTest::newRow("with no floor a steady dim value freezes")
            << floorless << QList<Step>{{0, "R 3"}, {61, "R 3"}} << QStringList{"61 frozen fault"};

        // Saturation comes and goes at once: the 10 s delay belongs to the limit, not to the
        // faults.
        QTest::newRow("saturated at the display maximum, not below it")
            << limit << QList<Step>{{0, "M 2000"}, {0, "R 1999"}, {1, "R 2000"}, {2, "R 2001"}, {3, "R 1990"}}
            << QStringList{"1 saturated fault", "3 saturated normal"};
        // Taken as a real maximum, 0 would make each of these readings saturated.
        QTest::newRow("a display maximum of 0 was never set")
            << limit << QList<Step>{{0, "M 0"}, {0, "R 5"}, {1, "R 6"}} << QStringList{};

        // The high condition outlasts the silence: still over the limit at 60 s, the station gives
        // neither a high normal nor a second off-normal.
        QTest::newRow("away is a fault; back without a return it did not earn")
            << limit << readings(0, 20, 1500) + QList<Step>{{25, "A"}, {40, "T"}} + readings(60, 20, 1500)
            << QStringList{"10 high off-normal", "25 away fault", "60 away normal"};
        // 1500 is over the limit of 1000 for 30 s, yet saturation at 1200 keeps the high event
        // from being said.
        QTest::newRow("a limit is not judged while in fault")
            << limit << QList<Step>{{0, "A"}, {5, "M 1200"}} + readings(5, 30, 1500)
            << QStringList{"0 away fault", "5 away normal", "5 saturated fault"};
        // Counted from 0 s, the event would have come with the reading at 15 s; counted from the
        // return it is 8 + 10 = 18.
        QTest::newRow("back from a fault, the delay counted again")
            << limit << QList<Step>{{0, "R 1500"}, {5, "A"}, {8, "R 1500"}, {15, "R 1501"}, {18, "R 1500"}}
            << QStringList{"5 away fault", "8 away normal", "18 high off-normal"};

        StationJudge::Settings low;
        Limits during;
        during.low = 5000;
        // The start is inclusive and the end exclusive: at 12:01:30 the limit no longer holds, and
        // the condition ends although the value is still far below 5000.
        during.from = QTime(12, 0, 30);
        during.to = QTime(12, 1, 30);
        low.limits << during;
        // The clock of the script starts at noon: the limit holds from 30 s to 90 s.
        QTest::newRow("a limit holds only in its hours")
            << low << readings(0, 120, 100) << QStringList{"30 low off-normal", "90 low normal"};
    }
    void judged()
    {
        QFETCH(StationJudge::Settings, settings);
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, events);
        QCOMPARE(run(settings, steps), events);
    }

    // New limits for a condition that stays say nothing again; a limit that goes ends
    // without a word, one that comes is judged from then.
    void reloadRepeatsNothing()
    {
        StationJudge j(1, high(1000, 100, 10));
        QCOMPARE(run({}, readings(0, 20, 1500), &j), QStringList{"10 high off-normal"});
        // The return now needs less than 1200 - 50 = 1150 for 5 s, so the 1000 from 40 s on gives
        // its event at 45 s.
        j.setSettings(high(1200, 50, 5));
        QCOMPARE(run({}, readings(20, 20, 1500), &j), QStringList{});
        QCOMPARE(j.problems().size(), 1);
        // The standing problem takes over the new limit, though no event announced it.
        QCOMPARE(j.problems().first().limit, 1200.0);
        QCOMPARE(run({}, readings(40, 10, 1000), &j), QStringList{"45 high normal"});
    }

    // The site's settings reach each station by its list; every event is counted.
    void siteByStations()
    {
        SiteJudge::Settings settings;
        Limits l;
        l.high = 100;
        settings.alarms << SiteJudge::Alarm{{2}, l};
        SiteJudge site(settings);
        auto reading = [](int station, int raw) {
            Reading r;
            r.station = station;
            r.time = QDateTime::currentDateTime();
            r.registers = {quint16(raw)};
            // A decimal point of 0 makes one count one lux, so raw 500 is over the limit of 100.
            r.lux = Lux::of(raw, 0);
            return r;
        };
        QVERIFY(site.reading(reading(1, 500), std::nullopt).isEmpty());
        QCOMPARE(site.reading(reading(2, 500), std::nullopt).size(), 1);
        QCOMPARE(site.count(StationEvent::Kind::High, StationEvent::To::OffNormal), 1);
        // Back under the limit, and its lux is still set: it is the start address that must keep
        // this reading from being judged.
        Reading other = reading(2, 50);
        other.start = 5; // no illuminance in it
        QVERIFY(site.reading(other, std::nullopt).isEmpty());
    }

    void limitsAndDurations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("wrong"); // empty: taken
        QTest::newRow("both") << "high=50000,low=100,deadband=500,delay=5m" << "";
        QTest::newRow("hours") << "low=5000,delay=10m,from=06:00,to=22:00" << "";
        QTest::newRow("neither") << "deadband=5,delay=1m" << "a limit needs high=LUX, low=LUX or both";
        QTest::newRow("crossed") << "high=100,low=200" << "low must be below high";
        QTest::newRow("from alone") << "low=1,from=06:00" << "from and to go together";
        QTest::newRow("no unit") << "high=1,delay=90" << "delay takes a duration such as 90s, 5m or 1h, not \"90\"";
        QTest::newRow("bad lux") << "high=-1" << "high takes lux, not \"-1\"";
        QTest::newRow("unknown") << "high=1,hysteresis=2" << "\"hysteresis=2\" is none of high, low, deadband, delay, from and to";
    }
    // Messages are compared in full, so a change of wording in the parser has to be made in the
    // rows too. The duration checks do not depend on the row: they want whole numbers with a unit
    // and give seconds.
    void limitsAndDurations()
    {
        QFETCH(QString, text);
        QFETCH(QString, wrong);
        const auto parsed = parseLimits(text);
        QCOMPARE(std::holds_alternative<QString>(parsed) ? std::get<QString>(parsed) : QString(), wrong);
        QCOMPARE(parseDuration("90s"), qint64(90));
        QCOMPARE(parseDuration("60m"), qint64(3600));
        QCOMPARE(parseDuration("2h"), qint64(7200));
        QCOMPARE(parseDuration("1d"), qint64(86400));
        QVERIFY(!parseDuration("5"));
        QVERIFY(!parseDuration("1.5h"));
    }
};

// Runs on QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp.
QTEST_GUILESS_MAIN(TestJudge)
#include "tst_judge.moc"
