/*
 * Finds settings that contradict each other or lack what they depend on, and says so in a sentence
 * for the user. checkZone judges one zone and stops at its first problem; checkZones does that for
 * each zone in turn, then compares the outputs of different zones. The order inside checkZone
 * matters, since later checks rely on pairs of settings that earlier ones have shown to be
 * complete. The key functions at the end turn the enums into their words.
 */
#include "control/zonesettings.h"

namespace {

QString inZone(const ZoneSettings& z, const QString& why)
{
    return QStringLiteral("[zone %1]: %2").arg(z.name, why);
}

} // namespace

std::optional<QString> checkZone(const ZoneSettings& z)
{
    if (z.stations.isEmpty())
        return inZone(z, QStringLiteral("stations names none; a zone is judged by its sensors"));
    if (!z.lamps && !z.shade)
        return inZone(z, QStringLiteral("names no lamps and no shade"));
    if (z.lamps && !z.lampsWindow)
        // The dark period is what a short-day crop counts: no lamps without one.
        return inZone(z, QStringLiteral("lamps need lamps-window, HH:MM-HH:MM"));
    // Compares presence, not values. Past this point both levels are set or neither is, which lets
    // the next check read lamps-off-above after testing lamps-on-below alone.
    if (z.lampsOnBelow.has_value() != z.lampsOffAbove.has_value())
        return inZone(z, QStringLiteral("lamps-on-below and lamps-off-above go together"));
    // Equal levels are refused too: a gap must remain between them in which the lamps stay as they
    // are, or light hovering about one value would ask for on and off in turn.
    if (z.lampsOnBelow && *z.lampsOffAbove <= *z.lampsOnBelow)
        return inZone(z, QStringLiteral("lamps-off-above must be above lamps-on-below"));
    if (z.dliTarget && z.lampsOnBelow)
        return inZone(z, QStringLiteral("the lamps follow their levels or the light sum "
                                        "(dli-target), not both"));
    // The sun credit is compared with its default, so a zone that spells out "none" passes without
    // a light sum.
    if (!z.dliTarget && (z.lampsOnBy || z.sunCredit != SunCredit::None || z.lampsLightSource))
        return inZone(z, QStringLiteral("lamps-on-by, sun-credit and lamps-light-source need "
                                        "dli-target"));
    if (z.dliTarget && !z.lampsLightSource)
        // Without it the lamps' light would be counted as sunlight: a wrong sum.
        return inZone(z, QStringLiteral("dli-target needs lamps-light-source, what a lux of "
                                        "the lamps is worth (%1)")
                             .arg(lightSourceNames()));
    // The window is tested again because a zone with only a shade gets here without one; its stray
    // lamp settings are refused further down.
    if (z.lampsOnBy && z.lampsWindow && !z.lampsWindow->holds(*z.lampsOnBy))
        return inZone(
            z, QStringLiteral("lamps-on-by %1 falls outside lamps-window %2")
                   .arg(z.lampsOnBy->toString(QStringLiteral("HH:mm")), z.lampsWindow->text()));
    if (z.shadeCloseAbove.has_value() != z.shadeOpenBelow.has_value())
        return inZone(z, QStringLiteral("shade-close-above and shade-open-below go together"));
    if (z.shadeCloseAbove && *z.shadeCloseAbove <= *z.shadeOpenBelow)
        return inZone(z, QStringLiteral("shade-close-above must be above shade-open-below"));
    // hasShadeRule is true with either level, but the pairing check above has already ruled out a
    // single one.
    if (z.shade && !z.hasShadeRule())
        return inZone(z, QStringLiteral("shade needs shade-close-above and shade-open-below"));
    // Rules for an output the zone does not name are refused, not ignored, so a forgotten lamps
    // setting is noticed.
    if (!z.lamps && (z.hasLampRule() || z.lampsWindow))
        return inZone(z,
                      QStringLiteral("lamps-window, the lamps' levels and dli-target need lamps"));
    if (!z.shade && z.hasShadeRule())
        return inZone(z, QStringLiteral("the shade's levels need shade"));
    if (z.lamps && z.shade && z.lamps->overlaps(*z.shade))
        return inZone(z, QStringLiteral("lamps and shade share %1").arg(z.lamps->text()));
    // True only for an output that is named, is of the mqtt kind and has no state topic; an absent
    // output passes.
    const auto unconfirmed = [&](const std::optional<OutputAddress>& o, const QString& topic) {
        return o && o->kind == OutputAddress::Kind::Mqtt && topic.isEmpty();
    };
    // An mqtt: output is believed only when the far end says it switched.
    if (unconfirmed(z.lamps, z.lampsStateTopic))
        return inZone(z, QStringLiteral("mqtt: lamps need lamps-state-topic"));
    if (unconfirmed(z.shade, z.shadeStateTopic))
        return inZone(z, QStringLiteral("mqtt: shade needs shade-state-topic"));
    // Checked for zones without mqtt outputs as well, where the defaults, ON and OFF, already
    // satisfy it.
    if (z.payloadOn == z.payloadOff)
        return inZone(z, QStringLiteral("mqtt-payload-on and mqtt-payload-off must differ"));
    return std::nullopt;
}

std::optional<ZoneProblem> checkZones(const QList<ZoneSettings>& zones)
{
    // A separate pass, so a problem within any zone is reported before an output shared between
    // two.
    for (qsizetype i = 0; i < zones.size(); ++i)
        if (auto why = checkZone(zones[i]))
            return ZoneProblem{i, std::move(*why)};
    // With j below i each pair is compared once, and the later zone is the one reported: if the
    // first and third share an output, the index returned is 2. Lamps are compared with shades
    // too, as one address may serve as either.
    for (qsizetype i = 0; i < zones.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            for (const auto& a : {zones[i].lamps, zones[i].shade})
                for (const auto& b : {zones[j].lamps, zones[j].shade})
                    if (a && b && a->overlaps(*b))
                        return ZoneProblem{i, QStringLiteral("[zone %1] and [zone %2] share %3; "
                                                             "an output belongs to one zone")
                                                  .arg(zones[j].name, zones[i].name, a->text())};
    return std::nullopt;
}

const char* zoneModeKey(ZoneMode mode)
{
    return mode == ZoneMode::Live ? "live" : "advisory";
}

const char* sunCreditKey(SunCredit credit)
{
    return credit == SunCredit::Recent ? "recent" : "none";
}

const char* zoneFallbackKey(ZoneFallback mode)
{
    // Window leaves the switch for the final return, so a value outside the enum also reads as
    // "window".
    switch (mode) {
    case ZoneFallback::Off:
        return "off";
    case ZoneFallback::Hold:
        return "hold";
    case ZoneFallback::Window:
        break;
    }
    return "window";
}
