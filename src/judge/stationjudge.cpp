/*
 * Judges one station from its readings, its silences and the passing of time, and returns an event
 * for each change. A reading first settles the three faults (away, frozen, saturated); only when
 * none holds does judgeLimits compare the last lux with the limits. tick repeats that comparison
 * between readings so that delays and hours can end without new data. All changes go through
 * set(), which drops repeats. Event times use the wall clock, while durations use the steady clock
 * if the caller gives one.
 */
#include "judge/stationjudge.h"

#include "sensor/reading.h"
#include "sensor/registers.h"

#include <QDateTime>
#include <cmath>

using Kind = StationEvent::Kind;
using To = StationEvent::To;

StationJudge::StationJudge(int station, Settings settings)
    : station_(station), settings_(std::move(settings)), judged_(judgedOf(settings_.limits))
{
}

// Makes a bound only for a limit that has a value, high before low. limitOf, beyond and backInside
// rely on this when they dereference the limit unchecked.
QList<StationJudge::Judged> StationJudge::judgedOf(const QList<Limits>& limits)
{
    QList<Judged> judged;
    for (const Limits& l : limits) {
        Judged j{l, {}};
        if (l.high)
            j.bounds << Bound{Kind::High, {}, {}, {}};
        if (l.low)
            j.bounds << Bound{Kind::Low, {}, {}, {}};
        judged << j;
    }
    return judged;
}

void StationJudge::setSettings(const Settings& settings)
{
    // A limit that holds goes on holding under its new values: nothing is said again for it.
    QList<Judged> next = judgedOf(settings.limits);
    // Bounds pair up by place in the list, then by kind, and take over state and running timers. A
    // bound without a partner starts as normal; one that is dropped goes without an event.
    for (qsizetype i = 0; i < next.size() && i < judged_.size(); ++i)
        for (Bound& b : next[i].bounds)
            for (const Bound& old : judged_[i].bounds)
                if (old.kind == b.kind)
                    b = old;
    judged_ = next;
    settings_ = settings;
}

void StationJudge::set(Condition& c, bool active, qint64 ms, Kind kind, To to,
                       QList<StationEvent>& events, std::optional<double> value,
                       std::optional<double> limit)
{
    // Calls that change nothing end here, so callers may report the same state on every reading
    // and still cause one event per transition.
    if (c.active == active)
        return;
    c.active = active;
    c.sinceMs = ms;
    // Only the three faults move the station's own "since" time; a limit going off-normal leaves
    // it alone.
    if (&c == &frozen_ || &c == &saturated_ || &c == &away_)
        sinceMs_ = ms;
    // The way back is reported as Normal whatever was passed in to, which therefore matters only
    // when the condition begins.
    events << StationEvent{ms, station_, kind, active ? to : To::Normal, value, limit};
}

double StationJudge::limitOf(const Limits& l, const Bound& b)
{
    return b.kind == Kind::High ? *l.high : *l.low;
}

bool StationJudge::beyond(const Limits& l, const Bound& b, double lux)
{
    // A value exactly at the limit is not beyond it.
    return b.kind == Kind::High ? lux > *l.high : lux < *l.low;
}

bool StationJudge::backInside(const Limits& l, const Bound& b, double lux)
{
    // With high 50000 and deadband 2000 the value must fall to 48000 or less; with low 300 and
    // deadband 50 it must rise to 350 or more.
    return b.kind == Kind::High ? lux <= *l.high - l.deadband : lux >= *l.low + l.deadband;
}

// Faults are settled before limits. The limit in a saturated event is the display maximum
// converted to lux by this reading's own ratio: raw 400 at 40000 lux with a maximum of 300 gives
// 30000.
QList<StationEvent> StationJudge::reading(qint64 ms, quint16 raw, std::optional<quint16> displayMax,
                                          std::optional<double> lux, QTime local,
                                          std::optional<qint64> steadyMs)
{
    // A caller must keep to one clock across reading and tick, since the stored start times are
    // subtracted from later values of it.
    const qint64 steady = steadyMs.value_or(ms);
    QList<StationEvent> events;
    // Taken before set() clears it, because the frozen timer below has to know that a silence has
    // just ended.
    const bool back = away_.active;
    set(away_, false, ms, Kind::Away, To::Fault, events, lux);
    // On a first reading with no silence before it, set() changed nothing, so the time starts
    // here.
    if (!sinceMs_)
        sinceMs_ = ms;
    const bool atMaximum = atDisplayMaximum(raw, displayMax);
    const bool aboveFloor = lux ? *lux > settings_.frozenAboveLux : raw > settings_.frozenAboveLux;
    // A first or changed count restarts the frozen timer. With the default 3600 s, a count first
    // seen at steady time 1000000 ms is frozen from 4600000 ms on.
    if (!lastRaw_ || raw != *lastRaw_) {
        lastRaw_ = raw;
        unchangedSinceMs_ = steady;
    } else if ((back && !frozen_.active) || atMaximum || !aboveFloor) {
        // The silence is no time the register was seen not to change; one frozen before
        // it and still the same is still frozen. Nor is time at the maximum or under the
        // floor, where a steady value is what the sensor should give.
        unchangedSinceMs_ = steady;
    }
    set(frozen_,
        !atMaximum && aboveFloor && steady - unchangedSinceMs_ >= settings_.frozenAfterS * 1000, ms,
        Kind::Frozen, To::Fault, events, lux);
    set(saturated_, atMaximum, ms, Kind::Saturated, To::Fault, events, lux,
        displayMax && lux && raw > 0 ? std::optional<double>(*lux * *displayMax / raw)
                                     : std::nullopt);
    // Kept even in fault, so that a later away event and tick have the newest value.
    lastLux_ = lux;
    lastReadingMs_ = ms;
    // Only the timers are dropped. The bounds' states stay, so a limit that held before the fault
    // raises no second event if it still holds afterwards.
    if (inFault()) {
        // Judged again from what comes once the sensor can be believed.
        for (Judged& j : judged_)
            for (Bound& b : j.bounds)
                b.crossingSince = b.returningSince = std::nullopt;
        return events;
    }
    judgeLimits(ms, steady, local, events);
    return events;
}

// Repeated calls during one silence give one event, with the last known lux as its value.
QList<StationEvent> StationJudge::away(qint64 ms)
{
    QList<StationEvent> events;
    set(away_, true, ms, Kind::Away, To::Fault, events, lastLux_);
    // What the limits were timing is judged again from what comes after the silence.
    for (Judged& j : judged_)
        for (Bound& b : j.bounds)
            b.crossingSince = b.returningSince = std::nullopt;
    return events;
}

QList<StationEvent> StationJudge::tick(qint64 ms, QTime local, std::optional<qint64> steadyMs)
{
    QList<StationEvent> events;
    // The last reading is judged again at the new time. Frozen and saturated are left to
    // reading().
    if (!inFault() && lastLux_)
        judgeLimits(ms, steadyMs.value_or(ms), local, events);
    return events;
}

// Each bound moves between normal and off-normal, with one timer for each direction. A timer
// starts at the first value that qualifies and is cleared by one that does not, so the delay must
// pass without a break.
void StationJudge::judgeLimits(qint64 ms, qint64 steadyMs, QTime local, QList<StationEvent>& events)
{
    for (Judged& j : judged_)
        for (Bound& b : j.bounds) {
            const double limit = limitOf(j.limits, b);
            // Outside its hours a limit says nothing, and one that held is over.
            if (!j.limits.holdsAt(local) || !lastLux_) {
                // A last reading without lux ends the limit in the same way. set() reports normal
                // only if the limit held.
                b.crossingSince = b.returningSince = std::nullopt;
                set(b.state, false, ms, b.kind, To::OffNormal, events, lastLux_, limit);
                continue;
            }
            const double lux = *lastLux_;
            if (!b.state.active) {
                if (!beyond(j.limits, b, lux)) {
                    b.crossingSince.reset();
                    continue;
                }
                if (!b.crossingSince)
                    b.crossingSince = steadyMs;
                // A delay of 90 s with the crossing at 10000 ms goes off-normal from 100000 ms; a
                // delay of 0 does so at once.
                if (steadyMs - *b.crossingSince >= j.limits.delayS * 1000) {
                    b.crossingSince.reset();
                    set(b.state, true, ms, b.kind, To::OffNormal, events, lux, limit);
                }
                continue;
            }
            // A value inside the limit but still within the deadband counts as not returned and
            // restarts the wait.
            if (!backInside(j.limits, b, lux)) {
                b.returningSince.reset();
                continue;
            }
            if (!b.returningSince)
                b.returningSince = steadyMs;
            if (steadyMs - *b.returningSince >= j.limits.delayS * 1000) {
                b.returningSince.reset();
                set(b.state, false, ms, b.kind, To::OffNormal, events, lux, limit);
            }
        }
}

JsonLine StationJudge::Problem::document(bool nullLimit) const
{
    JsonLine o;
    o.add("event", QString::fromLatin1(eventKindKey(kind)))
        .add("to", QString::fromLatin1(eventToKey(to)))
        .add("since", isoTime(QDateTime::fromMSecsSinceEpoch(sinceMs)));
    // NaN stands in for a missing limit when the caller wants the key present all the same.
    if (limit || nullLimit)
        o.addNumber("limit", limit.value_or(std::nan("")));
    return o;
}

std::optional<qint64> StationJudge::stateSinceMs() const
{
    return sinceMs_;
}

// Faults come first, then limits in the order of the settings. A limit kept through a fault is
// listed beside it.
QList<StationJudge::Problem> StationJudge::problems() const
{
    QList<Problem> list;
    if (away_.active)
        list << Problem{Kind::Away, To::Fault, away_.sinceMs, {}};
    if (frozen_.active)
        list << Problem{Kind::Frozen, To::Fault, frozen_.sinceMs, {}};
    if (saturated_.active)
        list << Problem{Kind::Saturated, To::Fault, saturated_.sinceMs, {}};
    for (const Judged& j : judged_)
        for (const Bound& b : j.bounds)
            if (b.state.active)
                list << Problem{b.kind, To::OffNormal, b.state.sinceMs, limitOf(j.limits, b)};
    return list;
}
