/*
 * Checks how a greenhouse zone switches its lamps and its shade, from the text of addresses and
 * windows up to whole decisions. Small builders make the settings, the memory of an output and the
 * inputs, and decide() turns these into a wanted state, whether to switch now, and a reason. Time
 * goes in as epoch seconds, so hours of control run without waiting. The tests share the TZ
 * environment variable: local times are read through it, and a test that changes it sets it back
 * at its end.
 */
#include "control/lightmean.h"
#include "control/zone.h"

#include <QDateTime>
#include <QTest>

namespace {

// Text without an offset is read as local time, so the same string gives another instant once TZ
// has changed. Call it only after TZ is set.
qint64 at(const char* local) { return QDateTime::fromString(QLatin1String(local), Qt::ISODate).toSecsSinceEpoch(); }

// A valid zone with lamps and no shade, which the tests then alter. Below 20,000 lux the lamps are
// wanted on and above 22,000 off; the gap between keeps them from flickering around one level. The
// delays and limits not set here stay at their defaults, and expected texts such as "over 10 min"
// and "at most 3" rest on those.
ZoneSettings lampZone()
{
    ZoneSettings z;
    z.name = QStringLiteral("bench-1");
    z.stations = {1, 2};
    z.lamps = std::get<OutputAddress>(parseOutputAddress(QStringLiteral("modbus:20/coil/0")));
    z.lampsWindow = parseDayWindow(QStringLiteral("06:00-22:00"));
    z.lampsOnBelow = 20'000;
    z.lampsOffAbove = 22'000;
    return z;
}

// The memory of an output that has stood on or off since the given second. Starts and hold keep
// their defaults, so a test about either sets them itself.
OutputMemory found(bool on, qint64 sinceS)
{
    OutputMemory m;
    m.on = on;
    m.sinceS = sinceS;
    return m;
}

// Gives lamps and shade the same mean, where nullopt stands for a mean not yet known and an empty
// fault for none. The grow day is simply the local date of nowS.
ZoneInputs inputs(qint64 nowS, std::optional<double> mean, const QString& fault = {})
{
    ZoneInputs in;
    in.nowS = nowS;
    in.growDay = QDateTime::fromSecsSinceEpoch(nowS).date();
    in.lampsMean = mean;
    in.shadeMean = mean;
    in.fault = fault;
    return in;
}

} // namespace

class TestControl : public QObject {
    Q_OBJECT

private slots:
    // Fixes the zone before the first test, so local times do not depend on the machine. Shanghai
    // has no clock changes, which keeps differences in seconds equal to differences on the clock.
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    void outputAddresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("back"); // empty: refused
        QTest::newRow("coil") << "modbus:20/coil/0" << "modbus:20/coil/0";
        QTest::newRow("registers") << "modbus:7/register/2-5" << "modbus:7/register/2-5";
        QTest::newRow("mqtt") << "mqtt:greenhouse/lamps/set" << "mqtt:greenhouse/lamps/set";
        // MQTT allows wildcards in subscriptions only; a command cannot be published to such a
        // topic.
        QTest::newRow("wildcard") << "mqtt:greenhouse/+/set" << "";
        QTest::newRow("empty topic") << "mqtt:" << "";
        // Station 0 is the Modbus broadcast address, not one board, and gets no reply.
        QTest::newRow("station 0") << "modbus:0/coil/1" << "";
        QTest::newRow("backwards") << "modbus:3/coil/5-2" << "";
        // Input registers can only be read in Modbus, so they cannot serve as an output.
        QTest::newRow("input register") << "modbus:3/input/1" << "";
    }
    void outputAddresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, back);
        // The parser gives either an address or a QString. A good address must also print back as
        // the text it came from.
        const auto parsed = parseOutputAddress(text);
        if (back.isEmpty())
            QVERIFY(std::holds_alternative<QString>(parsed));
        else
            QCOMPARE(std::get<OutputAddress>(parsed).text(), back);
    }

    // Local time, across midnight and on the days the clock changes: the window opens and
    // closes at the wall clock's times.
    void windows_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::addColumn<QString>("window");
        // The instant stays text here and becomes seconds only in windows(), after the row's own
        // zone is set; converting it while building the rows would use the wrong zone.
        QTest::addColumn<QString>("instant");
        QTest::addColumn<bool>("inside");
        QTest::newRow("before") << QByteArray("Asia/Shanghai") << "06:00-22:00" << "2026-06-01T05:59:59" << false;
        QTest::newRow("start") << QByteArray("Asia/Shanghai") << "06:00-22:00" << "2026-06-01T06:00:00" << true;
        // The start belongs to the window and the end does not: 06:00:00 is inside, 22:00:00 is
        // already outside.
        QTest::newRow("end") << QByteArray("Asia/Shanghai") << "06:00-22:00" << "2026-06-01T22:00:00" << false;
        QTest::newRow("after midnight") << QByteArray("Asia/Shanghai") << "18:00-02:00" << "2026-06-02T01:59:00" << true;
        QTest::newRow("dark after midnight") << QByteArray("Asia/Shanghai") << "18:00-02:00" << "2026-06-02T02:00:00" << false;
        QTest::newRow("dark before evening") << QByteArray("Asia/Shanghai") << "18:00-02:00" << "2026-06-02T17:59:59" << false;
        // 24:00 is accepted as an end, which is how a whole day is written.
        QTest::newRow("whole day") << QByteArray("Asia/Shanghai") << "00:00-24:00" << "2026-06-02T23:59:59" << true;
        QTest::newRow("spring, dark at 01:59") << QByteArray("Europe/Berlin") << "18:00-01:00" << "2026-03-29T01:59:00" << false;
        // Berlin's clock jumps from 02:00 to 03:00 this night, so 03:30 comes only two and a half
        // hours after midnight. A window counted in elapsed seconds would open at 04:30 on the
        // wall clock.
        QTest::newRow("spring, lit at 03:30") << QByteArray("Europe/Berlin") << "03:30-08:00" << "2026-03-29T03:30:00" << true;
        // 02:30 happens twice this night. Both are past the 02:00 end, so the answer is the same
        // whichever of them the text is taken for.
        QTest::newRow("autumn, dark in the repeated hour") << QByteArray("Europe/Berlin") << "18:00-02:00" << "2026-10-25T02:30:00" << false;
        QTest::newRow("autumn, lit at 01:59") << QByteArray("Europe/Berlin") << "18:00-02:00" << "2026-10-25T01:59:00" << true;
    }
    void windows()
    {
        QFETCH(QByteArray, tz);
        QFETCH(QString, window);
        QFETCH(QString, instant);
        QFETCH(bool, inside);
        qputenv("TZ", tz);
        const auto w = parseDayWindow(window);
        QVERIFY(w);
        QCOMPARE(w->text(), window);
        QCOMPARE(w->contains(at(qPrintable(instant))), inside);
        // The tests that follow read their times as Shanghai's.
        qputenv("TZ", "Asia/Shanghai");
    }

    // A night the clock goes back: minute by minute, the lamps are never wanted on
    // outside the window, and the window is whole on the evening side.
    void aDarkNightWhenTheClockGoesBack()
    {
        qputenv("TZ", "Europe/Berlin");
        ZoneSettings z = lampZone();
        // Without the two light levels the window alone decides, so the unknown mean passed below
        // does not keep the lamps as they are.
        z.lampsOnBelow.reset();
        z.lampsOffAbove.reset();
        z.lampsWindow = parseDayWindow(QStringLiteral("18:00-02:00"));
        // Stepping through epoch seconds visits the repeated hour both times: noon to noon is 25
        // hours here, 1500 steps.
        for (qint64 s = at("2026-10-24T12:00:00"); s < at("2026-10-25T12:00:00"); s += 60) {
            const QTime wall = QDateTime::fromSecsSinceEpoch(s).time();
            const bool lit = wall >= QTime(18, 0) || wall < QTime(2, 0);
            // The memory is the opposite of what is expected at each minute, so a decision that
            // just kept the present state would fail.
            const ZoneDecision d = decide(z, inputs(s, std::nullopt), found(!lit, 0), {});
            QCOMPARE(d.lamps.want, std::optional<bool>(lit));
        }
        qputenv("TZ", "Asia/Shanghai");
    }

    void refusedWindows_data()
    {
        QTest::addColumn<QString>("text");
        // Equal ends are refused, even 00:00-00:00, as the whole day has its own spelling. The
        // others have an hour or minute past 24:00, an hour of one digit, or no end.
        for (const char* t : {"18:00-18:00", "00:00-00:00", "25:00-02:00", "06:00-24:30", "6:00-22:00", "06:00"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void refusedWindows()
    {
        QFETCH(QString, text);
        QVERIFY(!parseDayWindow(text));
    }

    // The order of what may switch the lamps: the dark period and protection above a
    // person's hold, the hold above the fallback and the rules.
    void whatTheLampsDo_data()
    {
        QTest::addColumn<QString>("now");
        QTest::addColumn<int>("onFor"); // seconds it has stood as it is; negative: off
        QTest::addColumn<double>("mean"); // negative: not known
        QTest::addColumn<QString>("hold"); // "on", "off" or empty
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("starts"); // today's
        QTest::addColumn<QString>("want"); // on, off or "-"
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("reason"); // the start of the reason, or of what blocks it
        const QString day = QStringLiteral("2026-06-01T12:00:00");
        const QString night = QStringLiteral("2026-06-01T23:00:00");
        // On for 60 s is well short of the 30 minutes the lamps must otherwise stay on, yet the
        // switch goes through: the dark period does not wait.
        QTest::newRow("dark: off, however short its time on") << night << 60 << 1.0 << "" << "" << 1 << "off" << true << "outside lamps-window 06:00-22:00";
        QTest::newRow("dark: a hold on does not light it") << night << -7200 << 1.0 << "on" << "" << 0 << "off" << false << "outside lamps-window";
        QTest::newRow("below: on") << day << -7200 << 18'200.0 << "" << "" << 0 << "on" << true << "mean 18.2 klx over 10 min, below 20 klx";
        QTest::newRow("above: off") << day << 7200 << 25'000.0 << "" << "" << 1 << "off" << true << "mean 25 klx over 10 min, above 22 klx";
        // Between the levels nothing is wanted, "-", which differs from wanting the present state:
        // no rule is asking.
        QTest::newRow("between: as it is") << day << -7200 << 21'000.0 << "" << "" << 0 << "-" << false << "mean 21 klx over 10 min, between 20 klx and 22 klx";
        QTest::newRow("no mean yet: as it is") << day << -7200 << -1.0 << "" << "" << 0 << "-" << false << "the mean over 10 min is not known yet";
        // Off since 11:50 and locked until 12:10, so the lockout is 20 minutes. The lamps are
        // still wanted on; only the change is held back, and the text comes from what blocks it.
        QTest::newRow("restrike lockout") << day << -600 << 1.0 << "" << "" << 0 << "on" << false << "restrike lockout until 12:10:00";
        QTest::newRow("a hold on waits for the lockout too") << day << -600 << 30'000.0 << "on" << "" << 0 << "on" << false << "restrike lockout";
        // On since 11:50, and 30 minutes from then is 12:20, so the wanted switch off waits.
        QTest::newRow("least time on") << day << 600 << 30'000.0 << "" << "" << 1 << "off" << false << "on for at least 30 min, until 12:20:00";
        QTest::newRow("starts used up") << day << -7200 << 1.0 << "" << "" << 3 << "on" << false << "started 3 times this grow day, at most 3";
        QTest::newRow("hold above the rule") << day << 7200 << 1.0 << "off" << "" << 1 << "off" << true << "held off by api until released";
        // The fallback to the window would want the lamps on at noon, so "off" can only come from
        // the hold.
        QTest::newRow("hold above the fallback") << day << 7200 << 1.0 << "off" << "no station believed" << 1 << "off" << true << "held off";
        // A mean of 30,000 lux would switch the lamps off by the rule. With a fault the mean is
        // not used, and noon lies in the window, so they come on.
        QTest::newRow("fallback to the window") << day << -7200 << 30'000.0 << "" << "no station believed" << 0 << "on" << true << "falling back to window: no station believed";
    }
    void whatTheLampsDo()
    {
        QFETCH(QString, now);
        QFETCH(int, onFor);
        QFETCH(double, mean);
        QFETCH(QString, hold);
        QFETCH(QString, fault);
        QFETCH(int, starts);
        QFETCH(QString, want);
        QFETCH(bool, change);
        QFETCH(QString, reason);
        const qint64 nowS = at(qPrintable(now));
        // The sign of onFor carries the state and its size the time stood: -600 at noon means off
        // since 11:50.
        OutputMemory m = found(onFor > 0, nowS - std::abs(onFor));
        m.starts = starts;
        // The starts are counted for one day; setting that day to the row's own makes them count
        // against today's limit.
        m.startsDay = QDateTime::fromSecsSinceEpoch(nowS).date();
        if (!hold.isEmpty())
            m.hold = ZoneHold{hold == "on", std::nullopt, QStringLiteral("api")};
        const ZoneDecision d = decide(lampZone(), inputs(nowS, mean < 0 ? std::nullopt : std::optional(mean), fault), m, {});
        QCOMPARE(d.lamps.want ? (*d.lamps.want ? "on" : "off") : "-", want);
        QCOMPARE(d.lamps.change, change);
        // When something blocks the switch, its text is checked in place of the reason. Only the
        // start is compared, so a row may give part of the sentence.
        const QString said = d.lamps.blocked.isEmpty() ? d.lamps.reason : d.lamps.blocked;
        QVERIFY2(said.startsWith(reason), qPrintable(said));
    }

    void fallbacks_data()
    {
        // The enum travels as an int, which QTest can store in a column without further
        // registration, and is cast back in the test.
        QTest::addColumn<int>("fallback");
        QTest::addColumn<QString>("want");
        QTest::newRow("window") << int(ZoneFallback::Window) << "on";
        QTest::newRow("off") << int(ZoneFallback::Off) << "off";
        QTest::newRow("hold") << int(ZoneFallback::Hold) << "-";
    }
    void fallbacks()
    {
        QFETCH(int, fallback);
        QFETCH(QString, want);
        ZoneSettings z = lampZone();
        z.fallback = ZoneFallback(fallback);
        const qint64 noon = at("2026-06-01T12:00:00");
        // Two hours in either state is past both the lockout and the least time on, so the
        // fallback alone decides. A change is due only where it wants something other than the
        // present state: "off" switches lamps that are on, and "hold" switches neither.
        for (bool on : {false, true}) {
            const ZoneDecision d = decide(z, inputs(noon, 1.0, QStringLiteral("board 20 does not answer")), found(on, noon - 7200), {});
            QVERIFY(d.fallingBack);
            QCOMPARE(d.lamps.want ? (*d.lamps.want ? "on" : "off") : "-", want);
            QCOMPARE(d.lamps.change, d.lamps.want && *d.lamps.want != on);
        }
    }

    // Clouds that cross both levels every 20 s, for two hours: the mean over the delay
    // stays between them and nothing switches. Then the sky darkens for good, and the lamps
    // come on once, as soon as the mean is below the level.
    void passingCloudsSwitchNothing()
    {
        const ZoneSettings z = lampZone();
        LightMean light(z.lampsDelayS);
        const qint64 start = at("2026-06-01T09:00:00");
        // Off for two hours already, so the restrike lockout cannot be what keeps the lamps from
        // switching.
        OutputMemory m = found(false, start - 7200);
        int switches = 0;
        qint64 firstOn = 0;
        for (qint64 s = start; s < start + 3 * 3600; s += 2) {
            const bool cloud = (s - start) / 20 % 2 == 1;
            // Equal 20 s spells of 27,000 and 15,000 lux average 21,000, between the levels. Once
            // it is 12,000 for good, the 10 minute mean falls by 9,000 x t / 600 and passes 20,000
            // after about 67 s, which is why the switch is expected within two minutes.
            const double lux = s < start + 2 * 3600 ? (cloud ? 15'000.0 : 27'000.0) : 12'000.0;
            // Readings are stamped in milliseconds, while the span of the mean is in seconds.
            light.add(s * 1000, lux);
            const ZoneDecision d = decide(z, inputs(s, light.over(s * 1000, z.lampsDelayS)), m, {});
            if (d.lamps.change) {
                ++switches;
                firstOn = s;
                // The switch must go back into the memory. Without it decide() would go on seeing
                // lamps that are off and ask for the same change at the next step.
                m = afterSwitch(m, *d.lamps.want, s, QDateTime::fromSecsSinceEpoch(s).date());
            }
        }
        QCOMPARE(switches, 1);
        QVERIFY(firstOn > start + 2 * 3600 && firstOn < start + 2 * 3600 + 2 * 60);
        QCOMPARE(m.on, std::optional<bool>(true));
        QCOMPARE(m.starts, 1);
    }

    void lightMeans()
    {
        LightMean light(600);
        light.add(0, 100);
        QVERIFY(!light.over(0, 600)); // seen for no while yet
        for (qint64 s = 1; s <= 600; ++s)
            light.add(s * 1000, 200);
        // The first reading of 100 has no weight in this mean; held for the second after it, it
        // would pull the result down to about 199.83.
        QCOMPARE(*light.over(600'000, 600), 200.0);
        QCOMPARE(*light.over(600'000, 300), 200.0);
        light.add(1'300'000, 50); // after a gap longer than the span
        // One reading after 700 s of silence gives no mean at all, neither the new 50 nor the old
        // 200.
        QVERIFY(!light.over(1'300'000, 600));
    }

    void shadeKeepsItsCycle()
    {
        ZoneSettings z = lampZone();
        // With the lamps and their settings gone the zone has only a shade, and checkZone accepts
        // that.
        z.lamps.reset();
        z.lampsWindow.reset();
        z.lampsOnBelow.reset();
        z.lampsOffAbove.reset();
        z.shade = std::get<OutputAddress>(parseOutputAddress(QStringLiteral("modbus:20/coil/1")));
        z.shadeCloseAbove = 60'000;
        z.shadeOpenBelow = 40'000;
        QCOMPARE(checkZone(z), std::nullopt);
        const qint64 noon = at("2026-06-01T12:00:00");
        // For a shade, on means closed. Its memory is the last argument; the lamps' memory before
        // it stays empty.
        const ZoneDecision closes = decide(z, inputs(noon, 70'000), {}, found(false, noon - 3600));
        QCOMPARE(closes.shade.want, std::optional<bool>(true));
        QVERIFY(closes.shade.change);
        const ZoneDecision waits = decide(z, inputs(noon, 30'000), {}, found(true, noon - 600));
        QCOMPARE(waits.shade.want, std::optional<bool>(false));
        QVERIFY(!waits.shade.change);
        // Closed ten minutes ago and held for another 1200 s: the shade keeps each position for 30
        // minutes, 600 + 1200 = 1800 s.
        QCOMPARE(waits.shade.blockedUntilS, std::optional<qint64>(noon + 1200));
        // 70,000 lux would close it, but under a fault nothing is wanted and the shade stays where
        // it is.
        const ZoneDecision stays = decide(z, inputs(noon, 70'000, QStringLiteral("no station believed")), {}, found(false, 0));
        QCOMPARE(stays.shade.want, std::nullopt);
    }

    void holds()
    {
        const ZoneSettings z = lampZone();
        const qint64 night = at("2026-06-01T23:00:00");
        // holdRefusal gives the reason a hold is not taken, or nothing if it is. At 23:00 the
        // window is closed, so a hold on is refused while a hold off is accepted.
        const auto refused = holdRefusal(z, ZoneOutput::Lamps, {true, night + 3600, "api"}, night);
        QVERIFY(refused && refused->contains("dark period"));
        QCOMPARE(holdRefusal(z, ZoneOutput::Lamps, {false, night + 3600, "api"}, night), std::nullopt);
        // This zone has no shade, so even a hold off is refused for it.
        QVERIFY(holdRefusal(z, ZoneOutput::Shade, {false, std::nullopt, "api"}, night));
        // A hold that has ended is no hold: the rule is back.
        OutputMemory m = found(true, night - 7 * 3600 - 7200);
        m.hold = ZoneHold{true, at("2026-06-01T15:00:00"), "mqtt"};
        // The lamps have been on since 14:00 and the hold ended at 15:00. At 16:00 the 30,000 lux
        // are above the off level and the least time on has passed, so the rule wants them off.
        const ZoneDecision d = decide(z, inputs(at("2026-06-01T16:00:00"), 30'000), m, {});
        QCOMPARE(d.lamps.want, std::optional<bool>(false));
    }

    void zonesCheckedWhole_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("why"); // empty: good
        QTest::newRow("good") << "" << "";
        // The off level becomes 19,000, under the on level of 20,000; a mean between them would
        // ask for both.
        QTest::newRow("levels backwards") << "levels" << "lamps-off-above must be above lamps-on-below";
        QTest::newRow("no window") << "window" << "lamps need lamps-window";
        QTest::newRow("no outputs") << "outputs" << "names no lamps and no shade";
        QTest::newRow("mqtt unconfirmed") << "mqtt" << "mqtt: lamps need lamps-state-topic";
        // Outputs clash when their ranges overlap, not just when they are equal: coil 0 of the
        // first zone lies within 0-1 of the second.
        QTest::newRow("an output in two zones") << "shared" << "[zone bench-1] and [zone bench-2] share modbus:20/coil/0-1";
    }
    void zonesCheckedWhole()
    {
        QFETCH(QString, change);
        QFETCH(QString, why);
        ZoneSettings a = lampZone();
        ZoneSettings b = lampZone();
        b.name = QStringLiteral("bench-2");
        // The second zone starts as a copy of the first, so it needs its own coil, or the "good"
        // row would be refused for sharing.
        b.lamps = std::get<OutputAddress>(parseOutputAddress(QStringLiteral("modbus:20/coil/1")));
        if (change == "levels")
            a.lampsOffAbove = 19'000;
        if (change == "window")
            a.lampsWindow.reset();
        if (change == "outputs")
            a.lamps.reset();
        if (change == "mqtt")
            a.lamps = std::get<OutputAddress>(parseOutputAddress(QStringLiteral("mqtt:gh/lamps/set")));
        if (change == "shared")
            b.lamps = std::get<OutputAddress>(parseOutputAddress(QStringLiteral("modbus:20/coil/0-1")));
        // Both zones go in together, because a shared output can be seen only by comparing them.
        // No result means that all is well.
        const auto said = checkZones({a, b});
        if (why.isEmpty())
            QVERIFY(!said);
        else
            QVERIFY2(said && said->why.contains(why), qPrintable(said ? said->why : "nothing"));
    }
};

QTEST_GUILESS_MAIN(TestControl)
#include "tst_control.moc"
