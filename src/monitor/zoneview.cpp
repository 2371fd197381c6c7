/*
 * Turns a ZoneView into the JSON document that describes it. zoneDocument writes the zone's own
 * fields, then adds one nested document for each output, built by outputDocument. Both only format
 * what the view holds, and the caller supplies the grow day. Unknown values are passed on as a
 * null QString or an empty optional, so that the keys stay in place.
 */
#include "monitor/zoneview.h"

#include "control/zoneevent.h"
#include "sensor/reading.h"

#include <QDateTime>

namespace {

QString isoAt(qint64 seconds)
{
    return isoTime(QDateTime::fromSecsSinceEpoch(seconds));
}

QString stateText(ZoneOutput which, std::optional<bool> on)
{
    return on ? outputStateWord(which, *on) : QString();
}

JsonLine outputDocument(const ZoneView::Output& o, const QDate& growDay)
{
    JsonLine json;
    // An empty fault or lock reason is replaced by a null QString to count as unknown. "since" is
    // given only while the remembered state is known. The count of starts belongs to the day
    // stored beside it, so after a change of grow day 0 is shown even though the memory still has
    // the old count. Seconds become hours with three decimals: 5400 gives 1.500.
    json.add("output", o.address)
        .add("state", stateText(o.which, o.memory.on))
        .add("read_back", stateText(o.which, o.readBack))
        .add("fault", o.fault.isEmpty() ? QString() : o.fault)
        .add("since", o.memory.on ? isoAt(o.memory.sinceS) : QString())
        .add("reason", o.decision.reason)
        .add("locked_until",
             o.decision.blockedUntilS ? isoAt(*o.decision.blockedUntilS) : QString())
        .add("locked_why", o.decision.blocked.isEmpty() ? QString() : o.decision.blocked)
        .add("starts_today", o.memory.startsDay == growDay ? o.memory.starts : 0)
        .addNumber("on_hours_today", QString::number(o.onSecondsToday / 3600, 'f', 3));
    // "held" is present either way: an object while a hold stands, otherwise a null text. Within
    // it, an unknown "until" means a hold without a set end.
    if (o.memory.hold) {
        JsonLine held;
        held.add("to", outputStateWord(o.which, o.memory.hold->on))
            .add("until", o.memory.hold->untilS ? isoAt(*o.memory.hold->untilS) : QString())
            .add("by", o.memory.hold->who);
        json.add("held", held);
    } else {
        json.add("held", QString());
    }
    return json;
}

} // namespace

JsonLine zoneDocument(const ZoneView& z, const QDate& growDay)
{
    JsonLine json;
    json.add("zone", z.name)
        .add("mode", QString::fromLatin1(zoneModeKey(z.mode)))
        .add("fallback", QString::fromLatin1(zoneFallbackKey(z.fallback)))
        .add("falling_back", z.fallingBack);
    // The sum has two fixed decimals, while the target has up to six significant digits, so a
    // target of 12 reads 12 and not 12.00.
    json.addNumber("dli", z.dli ? std::optional(QString::number(*z.dli, 'f', 2)) : std::nullopt)
        .addNumber("dli_target", z.dliTarget ? std::optional(QString::number(*z.dliTarget, 'g', 6))
                                             : std::nullopt);
    // Keeps an absent value absent instead of letting it show as a zero.
    const auto fixed = [](const std::optional<double>& v, int decimals) {
        return v ? std::optional(QString::number(*v, 'f', decimals)) : std::nullopt;
    };
    json.addNumber("dli_sun", fixed(z.dliSun, 3))
        .addNumber("dli_lamps", fixed(z.dliLamps, 3))
        .addNumber("lamp_kwh_today", fixed(z.lampKWhToday, 3))
        .add("out_of_reach", z.outOfReach);
    // The key comes from the output's kind, so a zone without a shade has no "shade" key at all.
    for (const ZoneView::Output& o : z.outputs)
        json.add(zoneOutputKey(o.which), outputDocument(o, growDay));
    return json;
}
