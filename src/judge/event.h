#pragma once

#include <QString>
#include <optional>

// A station's judgement changed: one event a transition, as building automation reports
// them. What it was (a limit: high or low; the sensor: frozen, saturated; the station
// away) and what it went to: off-normal (the light is wrong), fault (the reading cannot
// be believed, or there is none), normal.
struct StationEvent {
    enum class Kind { High, Low, Frozen, Saturated, Away };
    enum class To { OffNormal, Fault, Normal };

    qint64 ms = 0; // since the epoch
    int station = 0;
    Kind kind = Kind::High;
    To to = To::Normal;
    std::optional<double> value; // the illuminance in lux it was judged on
    std::optional<double> limit; // the limit it crossed, in lux

    bool operator==(const StationEvent&) const = default;
};

// Every kind and every state an event may go to, in the order they are listed.
inline constexpr StationEvent::Kind EventKinds[] = {
    StationEvent::Kind::High, StationEvent::Kind::Low, StationEvent::Kind::Frozen,
    StationEvent::Kind::Saturated, StationEvent::Kind::Away};
inline constexpr StationEvent::To EventTos[] = {StationEvent::To::OffNormal,
                                                StationEvent::To::Fault, StationEvent::To::Normal};

const char* eventKindKey(StationEvent::Kind kind); // "high", "low", "frozen", "saturated", "away"
const char* eventToKey(StationEvent::To to);       // "off-normal", "fault", "normal"
// What the page and the window call it: 照度过高, 照度过低, 数据冻结, 超量程, 无应答.
QString eventKindWindowText(StationEvent::Kind kind);

// The event as one JSON object, for the JSON output, the broker and the webhooks; with
// its id first when it has one, by which a receiver knows an event it has had.
QString eventJson(const StationEvent& event, const QString& id = QString());
// A line for the journal: "station 3: high, off-normal at 61234.5 lux (limit 50000)", and
// "; id ID" when it has one.
QString eventLine(const StationEvent& event, const QString& id = QString());
