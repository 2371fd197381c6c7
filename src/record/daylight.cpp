#include "record/daylight.h"

DayLight dayLight(int station, const Exposure& light, qint64 lengthS, const LightSettings& settings)
{
    DayLight d;
    d.dli = lightIntegral(light.luxSeconds, settings.sources.of(station).ppfdPerLux);
    d.coverage = lengthS > 0 ? std::min(1.0, light.seconds / double(lengthS)) : 0;
    // A second short of the day's length is a day whole, whatever the sums' last digits.
    d.partial = light.seconds < double(lengthS) - 1;
    d.saturatedMinutes = light.saturatedMinutes();
    d.target = settings.targets.of(station);
    d.shortfall = d.target ? std::max(0.0, *d.target - d.dli) : 0;
    return d;
}
