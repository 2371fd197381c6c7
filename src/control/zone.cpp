/*
 * Decides at one instant whether a zone's lamps and shade should switch, and says why. For each
 * output a rule first gives a wanted state, where none means leave it as it is, and protect() then
 * either allows the change or records what holds it back. Nothing about the zone is kept here: the
 * caller passes in each output's memory and, after a switch, takes the new one from afterSwitch,
 * from which later lockouts and start counts are measured. holdRefusal checks a hold made by hand
 * against the same lamps window.
 */
#include "control/zone.h"

#include "control/localday.h"

#include <QDateTime>
#include <type_traits>
#include <utility>

namespace {

// Whether the decision under way words its reasons: a replay asks a month of minutes,
// and words only those that switch.
thread_local bool explaining = true;

// A reason, worded only when it is asked for.
template <typename Words> QString worded(Words&& words)
{
    // A callable is not run at all when no words are wanted, so it must do nothing but build its
    // text. No decision may depend on a reason, which can be empty.
    if (!explaining)
        return {};
    if constexpr (std::is_invocable_v<Words>)
        return words();
    else
        return QString(words);
}

template <typename Words> OutputDecision wanting(std::optional<bool> want, Words&& reason)
{
    OutputDecision d;
    d.want = want;
    d.reason = worded(std::forward<Words>(reason));
    return d;
}

QString clockAt(qint64 seconds)
{
    return localClock(seconds).toString(QStringLiteral("HH:mm:ss"));
}

QString heldWords(const ZoneHold& h)
{
    return QStringLiteral("held %1 by %2 %3")
        .arg(h.on ? QLatin1String("on") : QLatin1String("off"), h.who,
             h.untilS ? QStringLiteral("until ") + clockAt(*h.untilS)
                      : QStringLiteral("until released"));
}

// A hold past its end counts as none, though it still stands in the memory. The pointer leads into
// m and lives no longer than it does.
const ZoneHold* holdOf(const OutputMemory& m, qint64 nowS)
{
    return m.hold && !m.hold->endedAt(nowS) ? &*m.hold : nullptr;
}

// What a pair of levels asks of a mean: on below the one, off above the other, nothing
// between them or without a mean.
OutputDecision byLevels(std::optional<double> mean, qint64 spanS, double onBelow, double offAbove,
                        bool onIsBelow)
{
    if (!mean)
        return wanting(std::nullopt, [&] {
            return QStringLiteral("the mean over %1 is not known yet").arg(spanWords(spanS));
        });
    const auto m = [&] {
        return QStringLiteral("mean %1 over %2").arg(luxWords(*mean), spanWords(spanS));
    };
    // For the shade, on means closed and the levels trade places. Closing above 50000 and opening
    // below 30000 makes low 30000 and high 50000: a mean of 55000 wants it closed, 25000 wants it
    // open, and 40000 asks nothing. A mean exactly on a level also asks nothing, so the output
    // does not flutter around one.
    const double low = onIsBelow ? onBelow : offAbove;
    const double high = onIsBelow ? offAbove : onBelow;
    if (*mean < low)
        return wanting(onIsBelow, [&] { return m() + QStringLiteral(", below ") + luxWords(low); });
    if (*mean > high)
        return wanting(!onIsBelow,
                       [&] { return m() + QStringLiteral(", above ") + luxWords(high); });
    return wanting(std::nullopt, [&] {
        return m() + QStringLiteral(", between %1 and %2").arg(luxWords(low), luxWords(high));
    });
}

// A sum a whisker short of the target is not a day lost: the lamps' own light lands on
// it in seconds, and a tick's rounding would otherwise say so and unsay it.
constexpr double ReachTolerance = 0.005;

// The instant lamps-on-by falls on in the window that began at startS.
qint64 onByIn(qint64 startS, QTime onBy)
{
    // A window may run past midnight: if it began at 22:00, a lamps-on-by of 02:00 lies before the
    // start on that date and is moved to the next day.
    const QDateTime start = QDateTime::fromSecsSinceEpoch(startS);
    QDateTime at(start.date(), onBy);
    if (at < start)
        at = QDateTime(start.date().addDays(1), onBy);
    return at.toSecsSinceEpoch();
}

// Needs a target, and an instant inside the window, because the window around it is read
// unchecked; lampsDecision has tested the window before it calls. The order of the tests matters:
// a met target comes before everything that could light the lamps.
OutputDecision byLightSum(const ZoneSettings& z, const ZoneInputs& in, const OutputMemory& m,
                          bool* outOfReach)
{
    if (!in.dliSoFar)
        return wanting(std::nullopt, QStringLiteral("the day's light sum is not known yet"));
    const double soFar = *in.dliSoFar;
    const double target = *z.dliTarget;
    const auto sum = [&] {
        return QStringLiteral("DLI %1 of %2").arg(molWords(soFar), molWords(target));
    };
    if (soFar >= target)
        return wanting(false, [&] { return sum() + QStringLiteral(", the target is met"); });
    const auto [startS, windowEndS] = *z.lampsWindow->around(in.nowS);
    // Lamp light after the grow day's end counts to the next day. At 20:00, with a window to 02:00
    // and a day ending at midnight, 4 hours are left, not 6. A day's end that is not ahead of now
    // is ignored.
    const qint64 endS = in.dayEndS > in.nowS ? std::min(windowEndS, in.dayEndS) : windowEndS;
    std::optional<double> lampsCan;
    // Lamps of 200 through those 4 hours can add 200 * 14400 / 1e6 = 2.88 mol.
    if (in.lampsPpfd)
        lampsCan = *in.lampsPpfd * double(endS - in.nowS) / 1e6;
    // This reports and does not decide: the rules below still run. With 5 mol so far, 2.88 from
    // the lamps and at most 3 from the sun, 10.88 cannot reach 12. If either figure is unknown,
    // nothing is said.
    if (lampsCan && in.sunAtMost && soFar + *lampsCan + *in.sunAtMost < target - ReachTolerance)
        *outOfReach = true;
    // Once on, the lamps stay on until the target is met. Judged by the plan again, they could go
    // off as soon as the sun did a little better than counted on.
    if (m.on == true)
        return wanting(true, [&] { return sum() + QStringLiteral(", on until it is met"); });
    if (z.lampsOnBy && in.nowS >= onByIn(startS, *z.lampsOnBy))
        return wanting(true, [&] {
            return sum() + QStringLiteral(", lamps-on-by %1 has come")
                               .arg(z.lampsOnBy->toString(QStringLiteral("HH:mm")));
        });
    if (!lampsCan)
        return wanting(false, [&] {
            return sum() + QStringLiteral(", the lamps' own light is not measured: on at "
                                          "lamps-on-by only");
        });
    const auto plan = [&] {
        return QStringLiteral("%1 so far + %2 of sun counted on + %3 from the lamps by %4")
            .arg(molWords(soFar), molWords(in.sunCredit), molWords(*lampsCan), clockAt(endS));
    };
    // The lamps start at the last moment that still suffices. For a target of 12, 8 so far, 1 of
    // sun and 2.88 from the lamps come to 11.88, so they start; with 1.2 of sun it is 12.08, and
    // they wait.
    if (soFar + in.sunCredit + *lampsCan <= target)
        return wanting(true, [&] {
            return QStringLiteral("must start: ") + plan() +
                   QStringLiteral(" come to no more than ") + molWords(target);
        });
    return wanting(
        false, [&] { return plan() + QStringLiteral(" come to more than ") + molWords(target); });
}

// Protection's word on a switch the rules want: whether it may happen now.
template <typename Words>
void protect(OutputDecision& d, const OutputMemory& m, qint64 nowS, std::optional<qint64> lockS,
             const char* guard, Words&& lockWords)
{
    // No wish, or an output already as wished, leaves neither a change nor a block.
    if (!d.want || d.want == m.on)
        return;
    // An output whose state is unknown is not switched, and its sinceS is not relied on for a
    // lockout.
    if (!m.on) {
        d.blocked = QStringLiteral("not read back yet");
        d.heldBy = "unread";
        return;
    }
    // The lock ends on its last second: after a switch at 1000 with a lock of 600, 1599 is blocked
    // and 1600 is free.
    if (lockS && nowS < m.sinceS + *lockS) {
        d.blocked = worded(lockWords);
        d.blockedUntilS = m.sinceS + *lockS;
        d.heldBy = guard;
        return;
    }
    d.change = true;
}

// The order of the branches is the order of rank: the window, then a hold by hand, then a fault,
// then the rules. A zone with no rule is lit through its whole window.
OutputDecision lampsDecision(const ZoneSettings& z, const ZoneInputs& in, const OutputMemory& m,
                             bool* fallingBack, bool* outOfReach)
{
    OutputDecision d;
    const DayWindow& window = *z.lampsWindow;
    if (!window.contains(in.nowS)) {
        d = wanting(false, [&] { return QStringLiteral("outside lamps-window ") + window.text(); });
        // The dark period outranks the least time on: it is what the crop counts.
        protect(d, m, in.nowS, std::nullopt, nullptr, QString());
        return d;
    }
    if (const ZoneHold* h = holdOf(m, in.nowS)) {
        d = wanting(h->on, [&] { return heldWords(*h); });
    } else if (!in.fault.isEmpty()) {
        *fallingBack = true;
        // Hold asks for nothing and so leaves the lamps as they are, Window lights them, and any
        // other fallback puts them out.
        d = wanting(z.fallback == ZoneFallback::Hold
                        ? std::nullopt
                        : std::optional<bool>(z.fallback == ZoneFallback::Window),
                    [&] {
                        return QStringLiteral("falling back to %1: %2")
                            .arg(QLatin1String(zoneFallbackKey(z.fallback)), in.fault);
                    });
    } else if (z.hasLightSum()) {
        d = byLightSum(z, in, m, outOfReach);
    } else if (z.hasLampRule()) {
        d = byLevels(in.lampsMean, z.lampsDelayS, *z.lampsOnBelow, *z.lampsOffAbove, true);
    } else {
        d = wanting(true, [&] { return QStringLiteral("inside lamps-window ") + window.text(); });
    }
    if (d.want == true && m.on == false) {
        // The count belongs to the grow day it was made on, so on another day it reads as 0. The
        // limit and the lockout below bind a hold by hand as well, since its wish passes through
        // here too.
        const int starts = m.startsDay == in.growDay ? m.starts : 0;
        if (starts >= z.lampsMaxStarts) {
            d.heldBy = "starts";
            d.blocked = worded([&] {
                return QStringLiteral("started %1 times this grow day, at most %2")
                    .arg(starts)
                    .arg(z.lampsMaxStarts);
            });
            return d;
        }
        protect(d, m, in.nowS, z.lampsMinOffS, "lockout", [&] {
            return QStringLiteral("restrike lockout until ") + clockAt(m.sinceS + z.lampsMinOffS);
        });
    } else {
        // Besides a switch off, this takes an empty wish and an unread state; protect() settles
        // both before it looks at the least time on.
        protect(d, m, in.nowS, z.lampsMinOnS, "min-on", [&] {
            return QStringLiteral("on for at least %1, until %2")
                .arg(spanWords(z.lampsMinOnS), clockAt(m.sinceS + z.lampsMinOnS));
        });
    }
    return d;
}

OutputDecision shadeDecision(const ZoneSettings& z, const ZoneInputs& in, const OutputMemory& m)
{
    OutputDecision d;
    if (const ZoneHold* h = holdOf(m, in.nowS))
        d = wanting(h->on, [&] { return heldWords(*h); });
    else if (!in.fault.isEmpty())
        // A screen's rule needs the light it cannot believe: it stays where it is.
        d = wanting(std::nullopt, [&] { return QStringLiteral("stays as it is: ") + in.fault; });
    else
        d = byLevels(in.shadeMean, z.shadeDelayS, *z.shadeCloseAbove, *z.shadeOpenBelow, false);
    // Both directions share one lock, so closing soon after opening waits just as opening after
    // closing does.
    protect(d, m, in.nowS, z.shadeMinCycleS, "cycle", [&] {
        return QStringLiteral("one move in %1, until %2")
            .arg(spanWords(z.shadeMinCycleS), clockAt(m.sinceS + z.shadeMinCycleS));
    });
    return d;
}

} // namespace

const char* zoneOutputKey(ZoneOutput output)
{
    return output == ZoneOutput::Shade ? "shade" : "lamps";
}

ZoneDecision decide(const ZoneSettings& zone, const ZoneInputs& in, const OutputMemory& lamps,
                    const OutputMemory& shade, bool explain)
{
    // The flag's old value is taken here, before it is set below, and put back on every way out,
    // so one call's choice does not leak into later ones on this thread.
    struct Explaining {
        bool before = explaining;
        ~Explaining() { explaining = before; }
    } restore;
    explaining = explain;
    ZoneDecision d;
    // An output the zone does not have keeps an empty decision, with no wish and no change.
    if (zone.lamps)
        d.lamps = lampsDecision(zone, in, lamps, &d.fallingBack, &d.outOfReach);
    if (zone.shade) {
        d.shade = shadeDecision(zone, in, shade);
        // For the shade a fault counts as falling back even while a hold decides where it stands.
        d.fallingBack = d.fallingBack || !in.fault.isEmpty();
    }
    return d;
}

std::optional<QString> holdRefusal(const ZoneSettings& zone, ZoneOutput output,
                                   const ZoneHold& hold, qint64 nowS)
{
    const bool lamps = output == ZoneOutput::Lamps;
    if (lamps ? !zone.lamps : !zone.shade)
        return QStringLiteral("zone %1 has no %2")
            .arg(zone.name, QLatin1String(zoneOutputKey(output)));
    // An end equal to now is refused too, as such a hold would cover no time.
    if (hold.untilS && *hold.untilS <= nowS)
        return QStringLiteral("a hold must end after it begins");
    // Just the present instant is tested, so a hold may run past the window's end. That lights
    // nothing in the dark period, because lampsDecision looks at the window before it looks at the
    // hold.
    if (lamps && hold.on && !zone.lampsWindow->contains(nowS))
        return QStringLiteral("outside lamps-window %1 the lamps stay off; the dark period is "
                              "not lit by hand either")
            .arg(zone.lampsWindow->text());
    return std::nullopt;
}

OutputMemory afterSwitch(OutputMemory memory, bool on, qint64 nowS, const QDate& growDay)
{
    if (on) {
        // The first start on a new grow day sets the count to 1, and later ones add to it. A
        // switch off leaves it alone, so going off and on again does not win back a start.
        memory.starts = memory.startsDay == growDay ? memory.starts + 1 : 1;
        memory.startsDay = growDay;
    }
    memory.on = on;
    memory.sinceS = nowS;
    return memory;
}

QString luxWords(double lux)
{
    if (lux < 1000)
        return QStringLiteral("%1 lx").arg(qRound(lux));
    // Rounded to a tenth of a klx: 23456 lx becomes 23.5 klx, and 20000 is written 20 klx without
    // a trailing zero.
    const double klx = qRound(lux / 100.0) / 10.0;
    return QStringLiteral("%1 klx").arg(klx, 0, 'g', 6);
}

QString molWords(double mol)
{
    return QStringLiteral("%1 mol").arg(mol, 0, 'f', 2);
}

// Takes the largest unit that divides the span evenly, so nothing is rounded: 7200 is 2 h, 5400 is
// 90 min and 90 is 90 s.
QString spanWords(qint64 seconds)
{
    if (seconds >= 3600 && seconds % 3600 == 0)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    if (seconds >= 60 && seconds % 60 == 0)
        return QStringLiteral("%1 min").arg(seconds / 60);
    return QStringLiteral("%1 s").arg(seconds);
}
