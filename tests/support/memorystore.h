/*
 * Holds minutes, day sums, output states and zone events in maps and lists, and answers reads from
 * them. A day's sum is stored beside its minutes, not derived on reading: adding raises both,
 * putting replaces the minute and sums the day anew, and forgetting takes minutes only, so day
 * sums outlive them. Writes return an error text, or nullopt for success.
 */
#pragma once

// A store in memory, as the record sees one: what the record's rules do with a store,
// without a file.

#include "record/recordstore.h"

#include <limits>
#include <map>

class MemoryStore : public RecordStore {
public:
    std::optional<QString> addMinutes(const QList<SpanRow>& gained, const DayClock& clock) override
    {
        // Refused before anything changes, so the same rows can be offered again without counting
        // twice.
        if (refuse)
            return QStringLiteral("database is locked");
        for (const SpanRow& m : gained) {
            // A key not yet held starts from a default Exposure; a second row for the same station
            // and start adds to the first.
            minutes_[{m.station, m.startS}] += m.light;
            days_[{m.station, clock.dayOf(m.startS).date}] += m.light;
            dayOf_[{m.station, clock.dayOf(m.startS).date}] = clock.dayOf(m.startS);
        }
        mostMinutes = std::max(mostMinutes, minutes_.size());
        return std::nullopt;
    }
    // In place of what was held, the day rolled up again from the minutes, as the file
    // rolls it up.
    std::optional<QString> putMinutes(const QList<SpanRow>& minutes, const DayClock& clock) override
    {
        for (const SpanRow& m : minutes) {
            minutes_[{m.station, m.startS}] = m.light;
            const GrowDay d = clock.dayOf(m.startS);
            Exposure day;
            // Keys sort by station, then start, so the day's minutes lie side by side. For station
            // 3 and a day from 1000 to 2000, {3,1000} and {3,1960} are summed, while {3,2000} or
            // {4,1000} ends the loop.
            for (auto it = minutes_.lower_bound({m.station, d.startS});
                 it != minutes_.end() && it->first.first == m.station && it->first.second < d.endS; ++it)
                day += it->second;
            days_[{m.station, d.date}] = day;
            dayOf_[{m.station, d.date}] = d;
        }
        mostMinutes = std::max(mostMinutes, minutes_.size());
        return std::nullopt;
    }
    std::variant<qint64, QString> forgetMinutesBefore(qint64 startS, qint64 most) override
    {
        qint64 gone = 0;
        // At most most minutes go per call, lower stations first; a result below most means none
        // older than startS is left. The header has no increment because erase already returns the
        // next entry.
        for (auto it = minutes_.begin(); it != minutes_.end() && gone < most;)
            if (it->first.second < startS) {
                it = minutes_.erase(it);
                ++gone;
            } else {
                ++it;
            }
        return gone;
    }
    std::optional<QString> spans(Span span, const QList<int>&, qint64, qint64,
                                 const std::function<void(const SpanRow&)>& each) const override
    {
        // Only minutes are handed out, all that are held, by station and then start; other spans
        // give no rows.
        if (span == Span::Minute)
            for (const auto& [key, light] : minutes_)
                each(SpanRow{key.first, key.second, light});
        return std::nullopt;
    }
    StoreRows<DayRow> days(const QList<int>& stations, const QDate& from, const QDate& to) const override
    {
        StoreRows<DayRow> read;
        // An empty station list means every station, and both from and to are included.
        for (const auto& [key, light] : days_)
            if ((stations.isEmpty() || stations.contains(key.first)) && key.second >= from && key.second <= to) {
                // at() finds its key because both writers of days_ fill dayOf_ as well, and
                // nothing erases from either.
                const GrowDay d = dayOf_.at(key);
                read.rows << DayRow{key.first, key.second, d.startS, d.lengthS(), light};
            }
        return read;
    }
    // Events are accepted but not kept, so events() is always empty.
    std::optional<QString> addEvents(const QList<EventRow>&) override { return std::nullopt; }
    StoreRows<EventRow> events(const QList<int>&, qint64, qint64) const override { return {}; }
    std::optional<QString> putOutput(const OutputRow& row) override
    {
        // Keeps one row per zone and output; a replaced row moves to the end of the list.
        outputRows.removeIf([&](const OutputRow& r) { return r.zone == row.zone && r.output == row.output; });
        outputRows << row;
        return std::nullopt;
    }
    StoreRows<OutputRow> outputs() const override { return {outputRows, std::nullopt}; }
    QList<OutputRow> outputRows;
    std::optional<QString> addOutputMinutes(const QList<OutputMinuteRow>& minutes) override
    {
        outputMinuteRows << minutes;
        return std::nullopt;
    }
    StoreRows<OutputMinuteRow> outputMinutes(qint64, qint64) const override { return {outputMinuteRows, std::nullopt}; }
    QList<OutputMinuteRow> outputMinuteRows;
    std::optional<QString> addZoneEvent(const ZoneEventRow& e) override
    {
        zoneEventRows << e;
        return std::nullopt;
    }
    StoreRows<ZoneEventRow> zoneEvents(qint64, qint64) const override { return {zoneEventRows, std::nullopt}; }
    QList<ZoneEventRow> zoneEventRows;

    std::size_t minuteCount() const { return minutes_.size(); }
    // While true, addMinutes fails; the other writes still succeed.
    bool refuse = false;
    std::size_t mostMinutes = 0; // held at once, at most

private:
    std::map<std::pair<int, qint64>, Exposure> minutes_;
    std::map<std::pair<int, QDate>, Exposure> days_;
    // Kept under the keys of days_, because days() gets no clock to work out a day's start and
    // length.
    std::map<std::pair<int, QDate>, GrowDay> dayOf_;
};
