#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What a lux of a light is worth to a plant: its photosynthetic photon flux density
// (PPFD) per lux, in µmol m⁻² s⁻¹ per lux. A lux meter weighs light by the eye, a plant
// by its photons, so the factor is the light's own: sunlight's is about 0.0185; a
// lamp's follows its spectrum; an LED's is best measured once against a PAR meter.
// Estimates from lux, never a quantum sensor's reading.
struct LightSource {
    QString name; // "sun", ..., or the number given
    double ppfdPerLux = 0;

    bool operator==(const LightSource&) const = default;
};

inline const LightSource Sunlight{QStringLiteral("sun"), 0.0185};

// The sources known by name, with their factors.
const QList<LightSource>& knownLightSources();
// A source by name, or a factor given as a number (0 < f < 1); nothing for another.
std::optional<LightSource> lightSource(const QString& text);
QString lightSourceNames(); // "sun, fluorescent, hps, ... or a factor"

// The daily light integral of an exposure: lux-seconds times the factor, in mol m⁻².
constexpr double lightIntegral(double luxSeconds, double ppfdPerLux)
{
    return luxSeconds * ppfdPerLux / 1e6;
}
