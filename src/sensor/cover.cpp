#include "sensor/cover.h"

bool CoverWatch::add(int station, qint64 msecs, double lux)
{
    Station& s = stations_[station];
    auto& readings = s.uncovered;
    double sum = 0;
    qsizetype recent = 0;
    // While covered, the mean from before the hand came stands, however long it stays.
    for (const auto& [time, value] : readings)
        if (s.covered || msecs - time <= WindowMs) {
            sum += value;
            ++recent;
        }
    s.covered = recent >= LeastReadings && sum > 0 && lux < sum / recent / 2;
    if (!s.covered) {
        // Only while uncovered does the window move on; a hand held longer than it keeps
        // the mean from before.
        while (!readings.empty() && msecs - readings.front().first > WindowMs)
            readings.pop_front();
        readings.emplace_back(msecs, lux);
    }
    return s.covered;
}

bool CoverWatch::isCovered(int station) const
{
    const auto it = stations_.find(station);
    return it != stations_.end() && it->second.covered;
}
