#include "control/zonelight.h"

#include <algorithm>

std::optional<double> LampsLight::meanAt(const QList<int>& stations) const
{
    double sum = 0;
    int n = 0;
    for (int s : stations)
        if (const auto it = lux.constFind(s); it != lux.cend()) {
            sum += *it;
            ++n;
        }
    return n > 0 ? std::optional(sum / n) : std::nullopt;
}

double sunLux(double lux, bool lampsOn, const LampsLight* lamps, int station)
{
    if (!lampsOn || !lamps)
        return lux;
    // A reading below what the lamps alone gave is noise about a dark sky, not less sun.
    return std::max(0.0, lux - lamps->lux.value(station, 0));
}

std::optional<SunMinute> sunOfMinute(const QList<SpanRow>& stations, double lampsOnSeconds,
                                     const LampsLight* lamps, const LightSettings& settings)
{
    SunMinute sum;
    int covered = 0;
    for (const SpanRow& row : stations) {
        const Exposure& e = row.light;
        if (e.seconds <= 0)
            continue;
        // The lamps stood on for their seconds of the minute; of those the station's
        // readings covered their share.
        const double lampSeconds = std::min(e.seconds, lampsOnSeconds * e.seconds / 60);
        const double lampLux = lamps ? lamps->lux.value(row.station, 0) : 0;
        const double luxSeconds = std::max(0.0, e.luxSeconds - lampLux * lampSeconds);
        sum.lux += luxSeconds / e.seconds;
        // Seconds not covered are not filled in: the minute's sum is what was seen.
        sum.mol += lightIntegral(luxSeconds, settings.sources.of(row.station).ppfdPerLux);
        ++covered;
    }
    if (covered == 0)
        return std::nullopt;
    return SunMinute{sum.lux / covered, sum.mol / covered};
}
