#pragma once

#include "record/exposure.h"

#include <QHash>
#include <QList>
#include <map>
#include <optional>
#include <utility>

// A station's light, minute by minute, as its readings give it: each reading's value
// holds until the next reading, at most HoldMaxS; a longer silence, or a reading whose
// illuminance is not known, is a gap. How long a value held is the time that passed on
// a clock that never steps (steadyMs), where the caller has one: a wall clock set
// forward would otherwise hold the last value across the hours it skipped. The seconds a value held
// are added to the minutes they fall in, so that a minute's mean is over the seconds covered and
// its integral is what the light really summed to, however the readings are spaced.
class LightAccumulator {
public:
    static constexpr qint64 HoldMaxS = 120;
    // The wall clock and the steady one parting by this much is a step of the wall clock.
    static constexpr qint64 ClockStepMs = 1000;

    // A reading of station at ms since the epoch, its illuminance in lux when known, and
    // steadyMs on a clock that never steps (the wall clock itself where there is none, as
    // for a log read back): what it adds to the minutes, the reading itself counted in
    // its own minute.
    // A reading at the display maximum (saturated) covers its seconds as saturated.
    QList<SpanRow> add(int station, qint64 ms, std::optional<double> lux,
                       std::optional<qint64> steadyMs = std::nullopt, bool saturated = false);
    // What each station's last value has held until ms (at most HoldMaxS after its
    // reading), not yet given: at a flush and at the end, so that the day's sum keeps up
    // with the clock and the seconds before a stop are not lost.
    QList<SpanRow> until(qint64 ms, std::optional<qint64> steadyMs = std::nullopt);
    // How far the wall clock stepped (forward above zero) since it was last asked, when
    // it did.
    std::optional<qint64> takeClockStep() { return std::exchange(step_, std::nullopt); }

private:
    struct Held {
        qint64 readingMs = 0;
        qint64 steadyMs = 0;
        qint64 givenMs = 0; // what it held is given up to here
        std::optional<double> lux;
        bool saturated = false;
    };
    // What held gives from its givenMs to ms (steadyMs on the steady clock), into the
    // minutes by their start.
    static void hold(Held& held, qint64 ms, qint64 steadyMs, std::map<qint64, Exposure>& minutes);
    static QList<SpanRow> rows(int station, const std::map<qint64, Exposure>& minutes);
    void watchClock(qint64 ms, qint64 steadyMs);

    QHash<int, Held> last_;
    std::optional<std::pair<qint64, qint64>> clock_; // the wall and steady clocks last seen
    std::optional<qint64> step_;
};
