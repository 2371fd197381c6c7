/*
 * Spreads each station's readings over minutes of exposure. add first closes the span of the
 * station's previous reading through hold, then stores the new one in last_; until gives out what
 * is held so far without a new reading. Both pass through watchClock, which gathers steps of the
 * wall clock. Times are in milliseconds, but minutes are keyed by their start in seconds.
 */
#include "record/accumulator.h"

#include <algorithm>
#include <cstdlib>

void LightAccumulator::hold(Held& held, qint64 ms, qint64 steadyMs,
                            std::map<qint64, Exposure>& minutes)
{
    // The steady clock limits the span: if the wall clock jumps an hour while 10 s really pass,
    // only 10 s are given.
    const qint64 passed = std::clamp<qint64>(steadyMs - held.steadyMs, 0, HoldMaxS * 1000);
    const qint64 end = std::min(ms, held.readingMs + passed);
    // Also ends here when the wall clock is behind what was already given, so no time is counted
    // twice.
    if (!held.lux || end <= held.givenMs)
        return;
    // Cuts the span at minute borders: from 50 s to 75 s gives 10 s to minute 0 and 15 s to the
    // minute starting at 60.
    for (qint64 from = held.givenMs; from < end;) {
        const qint64 minute = from / 60'000 * 60'000;
        const qint64 to = std::min(end, minute + 60'000);
        Exposure& e = minutes[minute / 1000];
        const double seconds = double(to - from) / 1000;
        e.seconds += seconds;
        e.luxSeconds += *held.lux * seconds;
        if (held.saturated)
            e.saturatedSeconds += seconds;
        e.min = std::min(e.min, *held.lux);
        e.max = std::max(e.max, *held.lux);
        from = to;
    }
    // The next call continues from here, so a flush by until followed by add does not repeat
    // seconds.
    held.givenMs = end;
}

QList<SpanRow> LightAccumulator::rows(int station, const std::map<qint64, Exposure>& minutes)
{
    QList<SpanRow> rows;
    for (const auto& [start, light] : minutes)
        rows << SpanRow{station, start, light};
    return rows;
}

void LightAccumulator::watchClock(qint64 ms, qint64 steadyMs)
{
    if (clock_) {
        // 10000 ms on the wall against 7000 steady is a step of +3000. Steps add up until
        // takeClockStep collects them.
        const qint64 step = (ms - clock_->first) - (steadyMs - clock_->second);
        if (std::abs(step) >= ClockStepMs)
            step_ = step_.value_or(0) + step;
    }
    clock_ = {ms, steadyMs};
}

QList<SpanRow> LightAccumulator::add(int station, qint64 ms, std::optional<double> lux,
                                     std::optional<qint64> steadyMs, bool saturated)
{
    const qint64 steady = steadyMs.value_or(ms);
    watchClock(ms, steady);
    std::map<qint64, Exposure> minutes; // by the minute's start
    // A clock set back holds nothing: the light starts again from this reading.
    const auto it = last_.find(station);
    if (it != last_.end() && ms > it->readingMs)
        hold(*it, ms, steady, minutes);
    if (lux) {
        // The same key as in hold: 125000 ms falls in minute 120. The reading adds to the count
        // and extremes here; its seconds follow in later calls.
        Exposure& e = minutes[ms / 60'000 * 60];
        ++e.readings;
        e.min = std::min(e.min, *lux);
        e.max = std::max(e.max, *lux);
    }
    // Must come after hold, which needs the previous entry. A reading without lux is stored too,
    // and so ends the earlier value's hold.
    last_[station] = {ms, steady, ms, lux, saturated && lux};
    return rows(station, minutes);
}

QList<SpanRow> LightAccumulator::until(qint64 ms, std::optional<qint64> steadyMs)
{
    const qint64 steady = steadyMs.value_or(ms);
    watchClock(ms, steady);
    QList<SpanRow> all;
    for (auto it = last_.begin(); it != last_.end(); ++it) {
        // A fresh map for each station, since the keys carry no station and two stations' light
        // would otherwise merge.
        std::map<qint64, Exposure> minutes;
        hold(*it, ms, steady, minutes);
        all << rows(it.key(), minutes);
    }
    return all;
}
