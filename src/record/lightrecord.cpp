#include "record/lightrecord.h"

#include "record/growdays.h"

LightRecord::LightRecord(RecordStore& store, LightSettings settings, int keepDays)
    : store_(store), settings_(std::move(settings)), keepDays_(keepDays)
{
}

void LightRecord::begin(const QList<int>& stations, qint64 nowS)
{
    const QDate today = settings_.clock.dayOf(nowS).date;
    for (int station : stations) {
        if (days_.contains(station))
            continue;
        std::map<QDate, Exposure>& days = days_[station];
        for (const DayRow& row :
             growDays(store_, {station}, today.addDays(-1), today, settings_.clock))
            days[row.date] = row.light;
    }
}

void LightRecord::add(const QList<SpanRow>& minutes)
{
    for (const SpanRow& minute : minutes) {
        waiting_[{minute.station, minute.startS}] += minute.light;
        std::map<QDate, Exposure>& days = days_[minute.station];
        days[growDayOf(minute.startS).date] += minute.light;
        // Today and yesterday are all the record answers for from memory.
        while (days.size() > 3)
            days.erase(days.begin());
    }
    while (waiting_.size() > MostWaiting) {
        waiting_.erase(waiting_.begin());
        ++lost_;
    }
}

const GrowDay& LightRecord::growDayOf(qint64 seconds)
{
    if (seconds < growDay_.startS || seconds >= growDay_.endS)
        growDay_ = settings_.clock.dayOf(seconds);
    return growDay_;
}

void LightRecord::reading(int station, qint64 ms, std::optional<double> lux,
                          std::optional<qint64> steadyMs)
{
    add(accumulator_.add(station, ms, lux, steadyMs));
}

std::optional<QString> LightRecord::flush(qint64 nowMs, std::optional<qint64> steadyMs)
{
    add(accumulator_.until(nowMs, steadyMs));
    if (!waiting_.empty()) {
        QList<SpanRow> gained;
        for (const auto& [key, light] : waiting_)
            gained << SpanRow{key.first, key.second, light};
        if (const auto why = store_.addMinutes(gained, settings_.clock)) {
            ++failed_;
            return why;
        }
        waiting_.clear();
    }
    // Minutes are kept keepDays; their hours and days for good.
    const DayClock& clock = settings_.clock;
    const QDate today = clock.dayOf(nowMs / 1000).date;
    if (keepDays_ > 0 && pruned_ != today) {
        if (const auto why =
                store_.forgetMinutesBefore(clock.day(today.addDays(-keepDays_)).startS)) {
            ++failed_;
            return why;
        }
        pruned_ = today;
    }
    return std::nullopt;
}

Exposure LightRecord::dayOf(int station, const QDate& date) const
{
    const auto days = days_.constFind(station);
    if (days == days_.cend())
        return {};
    const auto day = days->find(date);
    return day == days->end() ? Exposure() : day->second;
}

StationLight LightRecord::light(int station, qint64 nowS) const
{
    StationLight l;
    l.source = settings_.sources.of(station);
    l.today = settings_.clock.dayOf(nowS);
    l.todayLight = dayOf(station, l.today.date);
    l.soFar = dayLight(station, l.todayLight, nowS - l.today.startS, settings_);
    const GrowDay before = settings_.clock.day(l.today.date.addDays(-1));
    l.yesterday = dayLight(station, dayOf(station, before.date), before.lengthS(), settings_);
    return l;
}

QList<SpanRow> LightRecord::minutes(const QList<int>& stations, qint64 fromS, qint64 toS) const
{
    std::map<std::pair<int, qint64>, Exposure> merged;
    for (const SpanRow& row : store_.minutes(stations, fromS, toS))
        merged[{row.station, row.startS}] = row.light;
    for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it) {
        const auto& [station, startS] = it->first;
        if (startS >= fromS && startS < toS && (stations.isEmpty() || stations.contains(station)))
            merged[it->first] += it->second;
    }
    QList<SpanRow> rows;
    for (const auto& [key, light] : merged)
        rows << SpanRow{key.first, key.second, light};
    return rows;
}

QList<DayRow> LightRecord::days(const QList<int>& stations, const QDate& from,
                                const QDate& to) const
{
    std::map<std::pair<int, QDate>, DayRow> merged;
    for (const DayRow& row : growDays(store_, stations, from, to, settings_.clock))
        merged[{row.station, row.date}] = row;
    for (const auto& [key, light] : waiting_) {
        const auto& [station, startS] = key;
        const GrowDay day = settings_.clock.dayOf(startS);
        if (day.date < from || day.date > to ||
            (!stations.isEmpty() && !stations.contains(station)))
            continue;
        DayRow& row = merged[{station, day.date}];
        if (row.lengthS == 0)
            row = DayRow{station, day.date, day.startS, day.lengthS(), {}};
        row.light += light;
    }
    QList<DayRow> rows;
    for (const auto& [key, row] : merged)
        rows << row;
    return rows;
}
