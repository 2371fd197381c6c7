/*
 * Gathers readings into minutes and adds each to two sums: waiting_, which flush hands to the
 * store and empties, and days_, from which light answers without reading the store. begin fills
 * days_ and belongs before the first reading, because a station that already has sums is skipped.
 * RecordSnapshot lays its copy of the waiting minutes over what the store returns, so its readers
 * also see light not yet written.
 */
#include "record/lightrecord.h"

#include "record/growdays.h"

LightRecord::LightRecord(RecordStore& store, LightSettings settings, int keepDays)
    : store_(store), settings_(std::move(settings)), keepDays_(keepDays)
{
}

std::optional<QString> LightRecord::begin(const QList<int>& stations, qint64 nowS)
{
    const QDate today = settings_.clock.dayOf(nowS).date;
    for (int station : stations) {
        // Sums already in memory may hold minutes the store has not got yet, so they are not read
        // over. After a failed read, another call goes on from the station that failed.
        if (days_.contains(station))
            continue;
        const StoreRows<DayRow> read =
            growDays(store_, {station}, today.addDays(-1), today, settings_.clock);
        if (read.failed)
            return read.failed;
        std::map<QDate, Exposure>& days = days_[station];
        for (const DayRow& row : read.rows)
            days[row.date] = row.light;
    }
    return std::nullopt;
}

void LightRecord::add(const QList<SpanRow>& minutes)
{
    for (const SpanRow& minute : minutes) {
        waiting_[{minute.station, minute.startS}] += minute.light;
        std::map<QDate, Exposure>& days = days_[minute.station];
        days[growDays_.of(settings_.clock, minute.startS).date] += minute.light;
        // Today and yesterday are all the record answers for from memory.
        while (days.size() > 3)
            days.erase(days.begin());
    }
    while (waiting_.size() > MostWaiting) {
        waiting_.erase(waiting_.begin());
        ++lost_;
    }
}

void LightRecord::reading(int station, qint64 ms, std::optional<double> lux,
                          std::optional<qint64> steadyMs, bool saturated)
{
    add(accumulator_.add(station, ms, lux, steadyMs, saturated));
}

std::optional<QString> LightRecord::flush(qint64 nowMs, std::optional<qint64> steadyMs)
{
    add(accumulator_.until(nowMs, steadyMs));
    if (!waiting_.empty()) {
        QList<SpanRow> gained;
        for (const auto& [key, light] : waiting_)
            gained << SpanRow{key.first, key.second, light};
        // The store adds these minutes to what it holds, so waiting_ is emptied once they are
        // written and not before: kept after a success they would count twice, dropped after a
        // failure they would be lost.
        if (const auto why = store_.addMinutes(gained, settings_.clock)) {
            ++failed_;
            return why;
        }
        waiting_.clear();
    }
    return std::nullopt;
}

std::variant<bool, QString> LightRecord::prune(qint64 nowMs)
{
    // Minutes are kept keepDays; their hours and days for good.
    const DayClock& clock = settings_.clock;
    const QDate today = clock.dayOf(nowMs / 1000).date;
    if (keepDays_ <= 0 || pruned_ == today)
        return false;
    const auto gone =
        store_.forgetMinutesBefore(clock.day(today.addDays(-keepDays_)).startS, PruneStep);
    if (const QString* why = std::get_if<QString>(&gone)) {
        ++failed_;
        return *why;
    }
    // Fewer gone than asked for means none are left, and the day is marked so that later calls
    // return at once until the grow day changes. Exactly 5000 gone asks for another step, which
    // may find nothing.
    if (std::get<qint64>(gone) < PruneStep) {
        pruned_ = today;
        return false;
    }
    return true;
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
    // The length given is the part of the day gone: six hours in, 5.4 hours covered is a coverage
    // of 0.9, not 0.225. The target stays the whole day's, so with 5 of 12 mol reached the
    // shortfall is 7.
    l.soFar = dayLight(station, l.todayLight, nowS - l.today.startS, settings_);
    const GrowDay before = settings_.clock.day(l.today.date.addDays(-1));
    l.yesterday = dayLight(station, dayOf(station, before.date), before.lengthS(), settings_);
    return l;
}

StoreRows<SpanRow> RecordSnapshot::minutes(const RecordStore& store, const QList<int>& stations,
                                           qint64 fromS, qint64 toS) const
{
    StoreRows<SpanRow> read = store.minutes(stations, fromS, toS);
    if (read.failed)
        return read;
    std::map<std::pair<int, qint64>, Exposure> merged;
    for (const SpanRow& row : read.rows)
        merged[{row.station, row.startS}] = row.light;
    // A minute can be partly stored and partly waiting, so the two are added. The waiting ones
    // never passed the store's selection and get it here: fromS is in, toS is out, and an empty
    // station list means all.
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        const auto& [station, startS] = it->first;
        if (startS >= fromS && startS < toS && (stations.isEmpty() || stations.contains(station)))
            merged[it->first] += it->second;
    }
    read.rows.clear();
    for (const auto& [key, light] : merged)
        read.rows << SpanRow{key.first, key.second, light};
    return read;
}

StoreRows<DayRow> RecordSnapshot::days(const RecordStore& store, const QList<int>& stations,
                                       const QDate& from, const QDate& to) const
{
    StoreRows<DayRow> read = growDays(store, stations, from, to, settings.clock);
    if (read.failed)
        return read;
    std::map<std::pair<int, QDate>, DayRow> merged;
    for (const DayRow& row : read.rows)
        merged[{row.station, row.date}] = row;
    for (const auto& [key, light] : waiting) {
        const auto& [station, startS] = key;
        const GrowDay day = settings.clock.dayOf(startS);
        if (day.date < from || day.date > to ||
            (!stations.isEmpty() && !stations.contains(station)))
            continue;
        DayRow& row = merged[{station, day.date}];
        // A length of 0 marks a row the map has just made, for a day the store had nothing of; it
        // needs its date and bounds before light is added.
        if (row.lengthS == 0)
            row = DayRow{station, day.date, day.startS, day.lengthS(), {}};
        row.light += light;
    }
    read.rows.clear();
    for (const auto& [key, row] : merged)
        read.rows << row;
    return read;
}
