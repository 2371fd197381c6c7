/*
 * Turns what the bus knows of a station into one state, and that state into a key or a text.
 * Nothing is remembered between calls; in each function the first test that matches decides, so
 * the order of the tests is their precedence.
 */
#include "master/stationstate.h"

StationState judgedState(StationState bus, bool frozen, bool saturated)
{
    if (bus != StationState::Answering)
        return bus;
    // Frozen wins when both hold.
    return frozen ? StationState::Frozen : saturated ? StationState::Saturated : bus;
}

const char* stateKey(StationState state)
{
    for (const StationStateKey& k : StationStates)
        if (k.state == state)
            return k.key;
    return "";
}

QString stateWindowText(StationState state, std::optional<ReplyClass> lastHow, bool lineAway)
{
    // Tested before the state, so even an answering station reads as cut off here;
    // stateEnglishText tests the state first.
    if (lineAway)
        return QStringLiteral("线路断开");
    if (state == StationState::Answering)
        return QStringLiteral("正常");
    if (state == StationState::Frozen)
        return QStringLiteral("数据冻结");
    if (state == StationState::Saturated)
        return QStringLiteral("超量程");
    if (!lastHow)
        return QStringLiteral("未应答");
    return windowText(*lastHow);
}

QString stateEnglishText(StationState state, std::optional<ReplyClass> lastHow, bool lineAway)
{
    if (state == StationState::Answering || state == StationState::Frozen ||
        state == StationState::Saturated)
        return QString::fromLatin1(stateKey(state));
    const QString name =
        state == StationState::Away ? QStringLiteral("away") : QStringLiteral("never answered");
    if (lineAway)
        return name + QStringLiteral(": the line is away");
    // An Away station whose last request ended in NoReply gives "away: no reply".
    return lastHow ? name + QStringLiteral(": ") + englishText(*lastHow) : name;
}
