/*
 * Puts one ZoneEvent into words, as an English line and as a JSON object. Both take an output's
 * state from outputStateWord, so a shade that is on reads as closed in either form. The line is
 * built from the inside out: a sentence chosen by kind, with its verb agreeing with the lamps or
 * the shade, then the zone's name in front and the reason, if given, behind.
 */
#include "control/zoneevent.h"

#include "sensor/reading.h"

#include <QDateTime>

namespace {

// The shade's verb itself changes with the state, where the lamps keep one verb and change its
// last word: on gives "would close the shade" or "closed the shade", against "would switch the
// lamps on" or "switched the lamps on".
QString switchWords(ZoneOutput output, bool on, bool would)
{
    if (output == ZoneOutput::Lamps)
        return QStringLiteral("%1 the lamps %2")
            .arg(would ? QLatin1String("would switch") : QLatin1String("switched"),
                 on ? QLatin1String("on") : QLatin1String("off"));
    if (would)
        return QStringLiteral("would %1 the shade")
            .arg(on ? QLatin1String("close") : QLatin1String("open"));
    return QStringLiteral("%1 the shade")
        .arg(on ? QLatin1String("closed") : QLatin1String("opened"));
}

QString outputName(ZoneOutput output)
{
    return output == ZoneOutput::Lamps ? QStringLiteral("the lamps") : QStringLiteral("the shade");
}

} // namespace

const char* zoneEventKey(ZoneEvent::Kind kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a new kind
    // without a key. Released leaves by the final return, which also gives the function a value on
    // every path.
    switch (kind) {
    case ZoneEvent::Kind::Switched:
        return "switched";
    case ZoneEvent::Kind::WouldSwitch:
        return "would-switch";
    case ZoneEvent::Kind::HeldBack:
        return "held-back";
    case ZoneEvent::Kind::Fault:
        return "fault";
    case ZoneEvent::Kind::Believed:
        return "believed";
    case ZoneEvent::Kind::FallingBack:
        return "falling-back";
    case ZoneEvent::Kind::Automatic:
        return "automatic";
    case ZoneEvent::Kind::Found:
        return "found";
    case ZoneEvent::Kind::Held:
        return "held";
    case ZoneEvent::Kind::OutOfReach:
        return "out-of-reach";
    case ZoneEvent::Kind::Released:
        break;
    }
    return "released";
}

QString outputStateWord(ZoneOutput output, bool on)
{
    if (output == ZoneOutput::Lamps)
        return on ? QStringLiteral("on") : QStringLiteral("off");
    return on ? QStringLiteral("closed") : QStringLiteral("open");
}

QString zoneEventLine(const ZoneEvent& e)
{
    // The lamps are many, the shade one.
    const bool lamps = e.output == ZoneOutput::Lamps;
    const QString what = outputName(e.output);
    const QLatin1String are(lamps ? "are" : "is");
    // Empty when the event carries no target state. The sentences for Believed, Found and Held end
    // in this word, so events of those kinds need it set.
    const QString to = e.to ? outputStateWord(e.output, *e.to) : QString();
    QString said;
    switch (e.kind) {
    case ZoneEvent::Kind::Switched:
    case ZoneEvent::Kind::WouldSwitch:
        // A switch without a target state is worded as off, or open for the shade.
        said = switchWords(e.output, e.to.value_or(false), e.kind == ZoneEvent::Kind::WouldSwitch);
        break;
    case ZoneEvent::Kind::HeldBack:
        // The target here is the state that was wanted and refused, so the output stands at its
        // opposite: lamps wanted on give "the lamps stay off, not on".
        said = QStringLiteral("%1 %2 %3, not %4")
                   .arg(what, QLatin1String(lamps ? "stay" : "stays"),
                        outputStateWord(e.output, !e.to.value_or(false)), to);
        break;
    case ZoneEvent::Kind::Fault:
        said = QStringLiteral("%1 cannot be believed").arg(what);
        break;
    case ZoneEvent::Kind::Believed:
        said = QStringLiteral("%1 %2 believed again, %3").arg(what, are, to);
        break;
    case ZoneEvent::Kind::FallingBack:
        said = QStringLiteral("%1 %2 back").arg(what, QLatin1String(lamps ? "fall" : "falls"));
        break;
    case ZoneEvent::Kind::Automatic:
        said = QStringLiteral("%1 %2 run by the rules again").arg(what, are);
        break;
    case ZoneEvent::Kind::Found:
        said =
            QStringLiteral("%1 %2 found %3").arg(what, QLatin1String(lamps ? "were" : "was"), to);
        break;
    case ZoneEvent::Kind::Held:
        said = QStringLiteral("%1 %2 held %3").arg(what, are, to);
        break;
    case ZoneEvent::Kind::Released:
        said = QStringLiteral("%1 %2 no longer held").arg(what, are);
        break;
    case ZoneEvent::Kind::OutOfReach:
        said = QStringLiteral("the day's light sum cannot reach its target; %1 %2 on through the "
                              "window")
                   .arg(what, QLatin1String(lamps ? "stay" : "stays"));
        break;
    }
    // Both values go into one arg call, which fills the places in a single pass, so a percent sign
    // in a zone's name is not taken for a place to fill.
    QString line = QStringLiteral("zone %1: %2").arg(e.zone, said);
    if (!e.reason.isEmpty())
        line += QStringLiteral(": ") + e.reason;
    return line;
}

JsonLine zoneEventJson(const ZoneEvent& e)
{
    JsonLine json;
    json.add("time", isoTime(QDateTime::fromMSecsSinceEpoch(e.ms)))
        .add("zone", e.zone)
        .add("output", QString::fromLatin1(zoneOutputKey(e.output)))
        .add("event", QString::fromLatin1(zoneEventKey(e.kind)));
    // An unknown state leaves its key out instead of writing null, so a reader must test for
    // "from" and "to"; "reason" is written even when empty.
    if (e.from)
        json.add("from", outputStateWord(e.output, *e.from));
    if (e.to)
        json.add("to", outputStateWord(e.output, *e.to));
    json.add("reason", e.reason);
    return json;
}
