#pragma once

#include <QtGlobal>
#include <deque>
#include <map>

// Which sensor a hand covers: a station's illuminance falls below half of its mean of
// the last ten seconds. A technician walking the site covers one sensor after another
// and learns which address each one answers at.
class CoverWatch {
public:
    static constexpr qint64 WindowMs = 10'000;
    // Readings in the window before a drop can be told from noise.
    static constexpr int LeastReadings = 3;

    // A reading of station in lux at msecs; true while the station is covered. The
    // readings of a covered station do not count towards its mean, so that it stays
    // covered while the hand is there.
    bool add(int station, qint64 msecs, double lux);
    bool isCovered(int station) const;

private:
    struct Station {
        std::deque<std::pair<qint64, double>> uncovered; // time, lux
        bool covered = false;
    };
    std::map<int, Station> stations_;
};
