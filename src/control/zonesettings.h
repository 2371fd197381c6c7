#pragma once

#include "control/daywindow.h"
#include "control/outputaddress.h"
#include "record/lightsource.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What a zone switches with a rule, and how much it may.
enum class ZoneMode { Advisory, Live };
// What the lamps do while the zone cannot be believed.
enum class ZoneFallback { Window, Off, Hold };
// What sun the light sum counts on before the window's end: none (the lamps alone must
// be able to make up what is missing), or what the zone's own recent days brought.
enum class SunCredit { None, Recent };

// A zone of the site: the sensors that judge it, its lamps and shade, the rules that
// switch them and the protection that holds them back. Defaults are what a lamp and a
// crop need if the site says nothing.
struct ZoneSettings {
    static constexpr qint64 DefaultDelayS = 10 * 60;
    static constexpr qint64 DefaultShadeMinCycleS = 30 * 60;
    static constexpr qint64 DefaultLampsMinOffS = 20 * 60; // metal halide's restrike
    static constexpr qint64 DefaultLampsMinOnS = 30 * 60;
    static constexpr int DefaultLampsMaxStarts = 3;
    static constexpr qint64 DefaultConfirmS = 10;

    QString name;
    int line = 0; // of its section's head, for what is wrong with it
    QList<int> stations;
    std::optional<OutputAddress> lamps;
    std::optional<OutputAddress> shade;

    std::optional<DayWindow> lampsWindow;
    std::optional<double> lampsOnBelow; // lux
    std::optional<double> lampsOffAbove;
    qint64 lampsDelayS = DefaultDelayS;
    std::optional<double> shadeCloseAbove;
    std::optional<double> shadeOpenBelow;
    qint64 shadeDelayS = DefaultDelayS;
    qint64 shadeMinCycleS = DefaultShadeMinCycleS;

    qint64 lampsMinOffS = DefaultLampsMinOffS;
    qint64 lampsMinOnS = DefaultLampsMinOnS;
    int lampsMaxStarts = DefaultLampsMaxStarts;
    std::optional<double> lampWatts; // the lamps' total, for kWh

    // The light sum: the lamps bring each grow day to its target, mol m⁻² d⁻¹.
    std::optional<double> dliTarget;
    std::optional<QTime> lampsOnBy; // on from then, if the target is not met
    SunCredit sunCredit = SunCredit::None;
    std::optional<LightSource> lampsLightSource; // what a lux of the lamps is worth

    ZoneMode mode = ZoneMode::Advisory;
    ZoneFallback fallback = ZoneFallback::Window;

    // An mqtt: output is confirmed on its state topic within confirmS.
    QString lampsStateTopic;
    QString shadeStateTopic;
    QByteArray payloadOn = "ON";
    QByteArray payloadOff = "OFF";
    qint64 confirmS = DefaultConfirmS;

    bool hasLampRule() const { return lampsOnBelow || lampsOffAbove || dliTarget; }
    bool hasLightSum() const { return dliTarget.has_value(); }
    bool hasShadeRule() const { return shadeCloseAbove || shadeOpenBelow; }
    bool operator==(const ZoneSettings&) const = default;
};

// What is wrong with a zone on its own, or nothing.
std::optional<QString> checkZone(const ZoneSettings& zone);
// What is wrong with the zones together (an output in two), or nothing; each zone
// checked on its own first. Which zone it is, for its file and line.
struct ZoneProblem {
    qsizetype zone = 0;
    QString why;
};
std::optional<ZoneProblem> checkZones(const QList<ZoneSettings>& zones);

const char* zoneModeKey(ZoneMode mode);         // "advisory", "live"
const char* zoneFallbackKey(ZoneFallback mode); // "window", "off", "hold"
const char* sunCreditKey(SunCredit credit);     // "none", "recent"
