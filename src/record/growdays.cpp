/*
 * Builds the grow days of a date range in two passes. Rows the store rolled up are taken first,
 * where their start is the clock's own; the dates still missing are then summed from hours, and an
 * hour the day's edge cuts goes through partOfHour. Both passes fill one map, so the result comes
 * by station and date. A failed read ends the work, and its words go back without rows.
 */
#include "record/growdays.h"

#include <map>
#include <set>

namespace {

// The part of an hour from fromS to toS, by its minutes when the store keeps them, else
// by the share of the hour.
Exposure partOfHour(const RecordStore& store, int station, const Exposure& hour, qint64 fromS,
                    qint64 toS, std::optional<QString>& failed)
{
    const StoreRows<SpanRow> minutes = store.minutes({station}, fromS, toS);
    if (minutes.failed)
        failed = minutes.failed;
    if (!minutes.rows.isEmpty() || hour.isEmpty()) {
        Exposure part;
        for (const SpanRow& m : minutes.rows)
            part += m.light;
        return part;
    }
    // A day starting at 06:30 UTC takes 1800 / 3600 = 0.5 of the 06:00 hour, so 3600 covered
    // seconds count as 1800. The least and most stay the whole hour's, as nothing tells which part
    // they fell in.
    const double share = double(toS - fromS) / 3600;
    Exposure part = hour;
    part.readings = qRound64(double(hour.readings) * share);
    part.seconds *= share;
    part.luxSeconds *= share;
    part.saturatedSeconds *= share;
    return part;
}

} // namespace

StoreRows<DayRow> growDays(const RecordStore& store, const QList<int>& stations, const QDate& from,
                           const QDate& to, const DayClock& clock)
{
    StoreRows<DayRow> made;
    const StoreRows<DayRow> rolledUp = store.days(stations, from, to);
    if (rolledUp.failed) {
        made.failed = rolledUp.failed;
        return made;
    }
    std::map<std::pair<int, QDate>, DayRow> days;
    for (const DayRow& row : rolledUp.rows)
        if (row.startS == clock.day(row.date).startS)
            days[{row.station, row.date}] = row;
    // A day no row was rolled up for with this clock may still be in the hours; with no
    // stations named, any station's may be.
    std::set<QDate> missing;
    for (QDate d = from; d <= to; d = d.addDays(1))
        for (int station : stations.isEmpty() ? QList<int>{-1} : stations)
            if (!days.count({station, d}))
                missing.insert(d);
    for (const QDate& date : missing) {
        const GrowDay day = clock.day(date);
        const qint64 firstHour = hourStartOf(day.startS);
        // endS already belongs to the next day: a day ending at 06:00 UTC sharp has 05:00 as its
        // last hour, one ending at 06:30 has 06:00.
        const qint64 lastHour = hourStartOf(day.endS - 1);
        const StoreRows<SpanRow> read = store.hours(stations, firstHour, lastHour + 3600);
        if (read.failed) {
            made.failed = read.failed;
            return made;
        }
        std::map<int, std::map<qint64, Exposure>> hours;
        for (const SpanRow& h : read.rows)
            hours[h.station][h.startS] = h.light;
        // The hours were read for all the stations asked for, so a station that has its row for
        // this date is passed over and keeps it.
        for (const auto& [station, byStart] : hours) {
            if (days.count({station, date}))
                continue;
            DayRow row{station, date, day.startS, day.lengthS(), {}};
            for (const auto& [start, light] : byStart) {
                const qint64 partFrom = std::max(start, day.startS);
                const qint64 partTo = std::min(start + 3600, day.endS);
                row.light += partFrom == start && partTo == start + 3600
                                 ? light
                                 : partOfHour(store, station, light, partFrom, partTo, made.failed);
                if (made.failed)
                    return made;
            }
            if (!row.light.isEmpty())
                days[{station, date}] = row;
        }
    }
    for (const auto& [key, row] : days)
        made.rows << row;
    return made;
}
