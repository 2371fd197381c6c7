#pragma once

#include "modbus/readreply.h"

#include <QString>
#include <optional>

// What a station of a watched bus is now, and what it is called wherever it is shown:
// the status page and its API, 总线监视's state column, the command line's summary and
// JSON. One table, so that the window, the page and the command line never disagree.
enum class StationState {
    Answering, // gave a reading, and has not missed MissedBeforeAway requests in a row since
    Away,      // answered once, but no longer; or the line itself is away
    Never,     // has not answered yet
    Frozen,    // answers, but its illuminance register has not changed for long (judge/)
    Saturated, // answers, but stands at its display maximum: it cannot say how bright
};

// Every state beside its key where a program reads it, in the order they are listed
// (the metrics' series, one a state).
struct StationStateKey {
    StationState state;
    const char* key;
};
inline constexpr StationStateKey StationStates[] = {
    {StationState::Answering, "answering"}, {StationState::Away, "away"},
    {StationState::Never, "never"},         {StationState::Frozen, "frozen"},
    {StationState::Saturated, "saturated"},
};

// A station the bus counts as answering, as its readings are judged: frozen, or
// saturated, when they cannot be believed.
StationState judgedState(StationState bus, bool frozen, bool saturated);

// Its key where a program reads it, from StationStates.
const char* stateKey(StationState state);

// What the station is called in the window and on the page: 正常 while it answers;
// 数据冻结 or 超量程 when its readings cannot be believed; otherwise why not: 线路断开
// while the line is away, else how its last request ended (无应答, 校验错, 站号或功能码不符
// ...), or 未应答 before it was asked.
QString stateWindowText(StationState state, std::optional<ReplyClass> lastHow, bool lineAway);
// The same in the command line's words: "answering", "frozen", "saturated", "away: no
// reply", "never answered".
QString stateEnglishText(StationState state, std::optional<ReplyClass> lastHow, bool lineAway);
