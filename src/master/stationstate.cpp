#include "master/stationstate.h"

const char* stateKey(StationState state)
{
    switch (state) {
    case StationState::Answering:
        return "answering";
    case StationState::Away:
        return "away";
    case StationState::Never:
        return "never";
    }
    return "";
}

QString stateWindowText(StationState state, std::optional<ReplyClass> lastHow, bool lineAway)
{
    if (lineAway)
        return QStringLiteral("线路断开");
    if (state == StationState::Answering)
        return QStringLiteral("正常");
    if (!lastHow)
        return QStringLiteral("未应答");
    return windowText(*lastHow);
}

QString stateEnglishText(StationState state, std::optional<ReplyClass> lastHow, bool lineAway)
{
    const QString name = state == StationState::Answering ? QStringLiteral("answering")
                         : state == StationState::Away    ? QStringLiteral("away")
                                                          : QStringLiteral("never answered");
    if (state == StationState::Answering)
        return name;
    if (lineAway)
        return name + QStringLiteral(": the line is away");
    return lastHow ? name + QStringLiteral(": ") + englishText(*lastHow) : name;
}
