/*
 * Keeps one StationJudge for each station heard of and passes it readings, silences and the
 * passing of time. A judge is made on first use from the site's settings, narrowed to the alarms
 * that apply to its station. The events that come back go through counted() on their way to the
 * caller, so the totals match what was handed out.
 */
#include "judge/sitejudge.h"

#include <QDateTime>

SiteJudge::SiteJudge() : SiteJudge(Settings{}) {}

SiteJudge::SiteJudge(Settings settings) : settings_(std::move(settings)) {}

StationJudge::Settings SiteJudge::settingsOf(int station) const
{
    StationJudge::Settings s;
    s.frozenAfterS = settings_.frozenAfterS;
    s.frozenAboveLux = settings_.frozenAboveLux;
    // The alarms' order is kept, because StationJudge::setSettings matches old limits to new ones
    // by their place in the list.
    for (const Alarm& a : settings_.alarms)
        if (a.stations.isEmpty() || a.stations.contains(station))
            s.limits << a.limits;
    return s;
}

void SiteJudge::setSettings(const Settings& settings)
{
    // Stored first, since settingsOf reads settings_. Stations not yet heard of get the new values
    // when judgeOf makes their judge.
    settings_ = settings;
    for (auto& [station, judge] : judges_)
        judge.setSettings(settingsOf(station));
}

StationJudge& SiteJudge::judgeOf(int station)
{
    auto it = judges_.find(station);
    if (it == judges_.end())
        it = judges_.emplace(station, StationJudge(station, settingsOf(station))).first;
    return it->second;
}

QList<StationEvent> SiteJudge::reading(const Reading& r, std::optional<quint16> displayMax,
                                       std::optional<qint64> steadyMs)
{
    // The illuminance is taken from the first register of a read that starts at 0. Another read
    // returns before judgeOf, so it makes no judge.
    if (r.start != 0 || r.registers.isEmpty())
        return {}; // no illuminance to judge
    return counted(judgeOf(r.station).reading(
        r.time.toMSecsSinceEpoch(), r.registers.first(), displayMax,
        r.lux ? std::optional<double>(r.lux->value()) : std::nullopt, r.time.time(), steadyMs));
}

QList<StationEvent> SiteJudge::away(int station, qint64 ms)
{
    return counted(judgeOf(station).away(ms));
}

QList<StationEvent> SiteJudge::tick(qint64 ms, std::optional<qint64> steadyMs)
{
    // One local time serves all the stations, so they are judged against the same moment.
    const QTime local = QDateTime::fromMSecsSinceEpoch(ms).time();
    QList<StationEvent> events;
    for (auto& [station, judge] : judges_)
        events << judge.tick(ms, local, steadyMs);
    return counted(events);
}

QList<StationEvent> SiteJudge::counted(QList<StationEvent> events)
{
    for (const StationEvent& e : events)
        ++counts_[{e.kind, e.to}];
    return events;
}

qint64 SiteJudge::count(StationEvent::Kind kind, StationEvent::To to) const
{
    const auto it = counts_.find({kind, to});
    // Looked up with find, so that asking for a pair never seen adds no entry.
    return it == counts_.end() ? 0 : it->second;
}

const StationJudge* SiteJudge::station(int station) const
{
    const auto it = judges_.find(station);
    return it == judges_.end() ? nullptr : &it->second;
}
