#pragma once

#include "record/exposure.h"

#include <QHash>
#include <QList>
#include <map>
#include <optional>

// A station's light, minute by minute, as its readings give it: each reading's value
// holds until the next reading, at most HoldMaxS; a longer silence, or a reading whose
// illuminance is not known, is a gap. The seconds a value held are added to the minutes
// they fall in, so that a minute's mean is over the seconds covered and its integral is
// what the light really summed to, however the readings are spaced.
class LightAccumulator {
public:
    static constexpr qint64 HoldMaxS = 120;

    // A reading of station at ms since the epoch, its illuminance in lux when known: what
    // it adds to the minutes, the reading itself counted in its own minute.
    QList<SpanRow> add(int station, qint64 ms, std::optional<double> lux);
    // What each station's last value has held until ms (at most HoldMaxS after its
    // reading), not yet given: at a flush and at the end, so that the day's sum keeps up
    // with the clock and the seconds before a stop are not lost.
    QList<SpanRow> until(qint64 ms);

private:
    struct Held {
        qint64 readingMs = 0;
        qint64 givenMs = 0; // what it held is given up to here
        std::optional<double> lux;
    };
    // What held gives from its givenMs to ms, into the minutes by their start.
    static void hold(Held& held, qint64 ms, std::map<qint64, Exposure>& minutes);
    static QList<SpanRow> rows(int station, const std::map<qint64, Exposure>& minutes);

    QHash<int, Held> last_;
};
