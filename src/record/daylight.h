#pragma once

#include "record/exposure.h"
#include "record/growday.h"
#include "record/lightsource.h"
#include "sensor/perstation.h"

#include <optional>

// How the site counts its light: when its grow day starts, what lights each station,
// and the daily light integral each should reach.
struct LightSettings {
    DayClock clock;
    PerStation<LightSource> sources{Sunlight};
    PerStation<std::optional<double>> targets{std::nullopt}; // mol m⁻² d⁻¹

    bool operator==(const LightSettings&) const = default;
};

// A station's grow day as a grower reads it: its daily light integral from the seconds
// its readings covered, how much of the day they covered (a day under full coverage is
// partial, never scaled up), the minutes a value at the display maximum covered (with
// any, the integral is only a floor and the shortfall may be less), and what it falls
// short of its target by.
struct DayLight {
    double dli = 0;
    double coverage = 0;
    bool partial = true;
    qint64 saturatedMinutes = 0;
    std::optional<double> target;
    double shortfall = 0;
};
DayLight dayLight(int station, const Exposure& light, qint64 lengthS,
                  const LightSettings& settings);
inline DayLight dayLight(const DayRow& day, const LightSettings& settings)
{
    return dayLight(day.station, day.light, day.lengthS, settings);
}
