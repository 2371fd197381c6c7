/*
 * Puts a station event into words for its different readers: fixed English keys for programs,
 * Chinese text for the window, a JSON object and a journal line. The JSON and the journal line
 * take their words from the same two key functions, so a changed key shows in both.
 */
#include "judge/event.h"

#include "sensor/reading.h"
#include "text/jsonline.h"

#include <QDateTime>

const char* eventKindKey(StationEvent::Kind kind)
{
    switch (kind) {
    case StationEvent::Kind::High:
        return "high";
    case StationEvent::Kind::Low:
        return "low";
    case StationEvent::Kind::Frozen:
        return "frozen";
    case StationEvent::Kind::Saturated:
        return "saturated";
    case StationEvent::Kind::Away:
        return "away";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new kind is left out.
    return "";
}

const char* eventToKey(StationEvent::To to)
{
    switch (to) {
    case StationEvent::To::OffNormal:
        return "off-normal";
    case StationEvent::To::Fault:
        return "fault";
    case StationEvent::To::Normal:
        return "normal";
    }
    return "";
}

QString eventKindWindowText(StationEvent::Kind kind)
{
    switch (kind) {
    case StationEvent::Kind::High:
        return QStringLiteral("照度过高");
    case StationEvent::Kind::Low:
        return QStringLiteral("照度过低");
    case StationEvent::Kind::Frozen:
        return QStringLiteral("数据冻结");
    case StationEvent::Kind::Saturated:
        return QStringLiteral("超量程");
    case StationEvent::Kind::Away:
        return QStringLiteral("无应答");
    }
    return QString();
}

namespace {

std::optional<QString> luxOf(const std::optional<double>& v)
{
    // Up to ten significant digits, as in eventLine, so both forms show the same figure; a missing
    // value stays missing.
    return v ? std::optional<QString>(QString::number(*v, 'g', 10)) : std::nullopt;
}

} // namespace

QString eventJson(const StationEvent& e, const QString& id)
{
    JsonLine json;
    if (!id.isEmpty())
        json.add("id", id);
    json.add("time", isoTime(QDateTime::fromMSecsSinceEpoch(e.ms)))
        .add("station", e.station)
        .add("event", QString::fromLatin1(eventKindKey(e.kind)))
        .add("to", QString::fromLatin1(eventToKey(e.to)));
    // Both are handed over even when absent, which leaves a missing number to addNumber.
    json.addNumber("value", luxOf(e.value)).addNumber("limit", luxOf(e.limit));
    return json.text();
}

QString eventLine(const StationEvent& e, const QString& id)
{
    QString line = QStringLiteral("station %1: %2, %3")
                       .arg(e.station)
                       .arg(eventKindKey(e.kind), eventToKey(e.to));
    // Value and limit are tested separately, as an event may have one without the other. A station
    // that goes away before its first reading gives just "station 3: away, fault".
    if (e.value)
        line += QStringLiteral(" at %1 lux").arg(*e.value, 0, 'g', 10);
    if (e.limit)
        line += QStringLiteral(" (limit %1)").arg(*e.limit, 0, 'g', 10);
    if (!id.isEmpty())
        line += QStringLiteral("; id ") + id;
    return line;
}
