#pragma once

#include "control/zonesettings.h"
#include "record/daylight.h"
#include "record/exposure.h"

#include <QList>
#include <QMap>
#include <optional>
#include <span>
#include <variant>

// What a zone's lamps add at each of its stations when they are on, in lux, as measured,
// and when: a sensor sees the lamps it switches, so a lit zone would look bright and put
// its own lamps out. Taken out of the light a rule judges, and counted as the lamps' in
// the light sum.
struct LampsLight {
    qint64 measuredMs = 0;
    QMap<int, double> lux; // by station
    QMap<int, double> spread;

    // Their mean over the stations named that were measured; none if none were.
    std::optional<double> meanAt(const QList<int>& stations) const;
    bool operator==(const LampsLight&) const = default;
};

// A station's reading with the lamps' light taken out while they stand on.
double sunLux(double lux, bool lampsOn, const LampsLight* lamps, int station);

// A minute of the zone as the record holds it: the sun's mean lux over its stations
// covered, and its mol m⁻² at each station's own factor, the lamps' measured light taken
// out for the seconds they stood on; nothing where no station was covered.
struct SunMinute {
    double lux = 0;
    double mol = 0;
};
std::optional<SunMinute> sunOfMinute(std::span<const SpanRow> stations, double lampsOnSeconds,
                                     const LampsLight* lamps, const LightSettings& settings);
inline std::optional<SunMinute> sunOfMinute(const QList<SpanRow>& stations, double lampsOnSeconds,
                                            const LampsLight* lamps, const LightSettings& settings)
{
    return sunOfMinute(std::span<const SpanRow>(stations.data(), std::size_t(stations.size())),
                       lampsOnSeconds, lamps, settings);
}

// The lamps' measured light of each zone, as kept in the file beside the configuration
// (lampsLightPath): {"zones": {"NAME": {"measured": ISO time, "stations": {"1": {"lux":
// 8100, "spread": 95}}}}}. What is wrong with it, otherwise.
std::variant<QMap<QString, LampsLight>, QString> parseLampsLights(const QByteArray& json);
QByteArray lampsLightsJson(const QMap<QString, LampsLight>& zones);
// What a zone whose lamps follow a light rule lacks without their measured light, said
// at its start: "[zone NAME]: the lamps' own light is not measured (lamps measure): ...".
QString zoneUnmeasuredWords(const ZoneSettings& zone);

// "site.conf" -> "site.lamps.json", in the same folder.
QString lampsLightPath(const QString& configPath);
