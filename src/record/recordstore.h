#pragma once

#include "record/exposure.h"
#include "record/growday.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

// A station's event as the record keeps it: its id (the one the JSON output, the broker
// and the webhooks carry), its time, kind ("high", "low", "frozen", "saturated", "away"),
// what it went to ("off-normal", "fault", "normal"), the illuminance it was judged on and
// the limit, and its line as the journal has it.
struct EventRow {
    QString id;
    qint64 ms = 0;
    int station = 0;
    QString kind;
    QString to;
    std::optional<double> value;
    std::optional<double> limit;
    QString text;
    bool operator==(const EventRow&) const = default;
};

// What a zone's output stands at and what its protection remembers: when it last
// changed, its starts in a grow day, a person's hold. Kept so that a restart, a reload
// or a kill never shortens a lockout or resets a count. output names it in its zone
// ("lamps", "shade"; "lamps-advisory" for what an advisory zone would have done).
struct OutputRow {
    QString zone;
    QString output;
    std::optional<bool> on;
    qint64 sinceS = 0;
    QDate startsDay;
    int starts = 0;
    std::optional<bool> holdOn;
    std::optional<qint64> holdUntilS;
    QString holdWho;
    bool operator==(const OutputRow&) const = default;
};

// A minute of a zone's output: the seconds it stood on (lamps lit, shade closed), the
// times it was switched on, and with the lamps' power known the energy they took.
struct OutputMinuteRow {
    QString zone;
    QString output; // as OutputRow names it
    qint64 startS = 0;
    double onSeconds = 0;
    int starts = 0;
    std::optional<double> energyWh;
    bool operator==(const OutputMinuteRow&) const = default;
};

// A zone's event as the record keeps it (control/zoneevent.h): its time, zone, output,
// event, from, to and reason.
struct ZoneEventRow {
    qint64 ms = 0;
    QString zone;
    QString output;
    QString event;
    QString from;
    QString to;
    QString reason;
    bool operator==(const ZoneEventRow&) const = default;
};

// Rows read from the store, or the store's words for why they could not be: a store that
// fails to read says so, and no reader takes what it got for the whole.
template <typename Row> struct StoreRows {
    QList<Row> rows;
    std::optional<QString> failed;
};

// Where the light record is kept: minutes for a bounded time, hours and grow days for
// good, each coarser row exactly the sum of its minutes. store/ keeps it in SQLite; the
// record's rules never know how. A call says what went wrong, or nothing.
class RecordStore {
public:
    virtual ~RecordStore() = default;

    // What the minutes gained (readings, seconds, lux-seconds to add; their least and
    // most), in one transaction, the hours and the grow days of clock they fall in rolled
    // up from their minutes again.
    virtual std::optional<QString> addMinutes(const QList<SpanRow>& gained,
                                              const DayClock& clock) = 0;
    // Whole minutes in place of what the store held for them (an import, which may come
    // twice), rolled up the same way.
    virtual std::optional<QString> putMinutes(const QList<SpanRow>& minutes,
                                              const DayClock& clock) = 0;
    // The minutes that started before startS go, at most `most` of them a call (a
    // bounded step of the watch's loop); their hours and days stay. How many went.
    virtual std::variant<qint64, QString> forgetMinutesBefore(qint64 startS, qint64 most) = 0;

    enum class Span { Minute, Hour };
    // The minutes or hours of the stations (all when none are named) from fromS to toS,
    // by station and time, each handed to each as it is read: a month of a site's minutes
    // is never all in memory. Why the rows stopped short, when they did.
    virtual std::optional<QString> spans(Span span, const QList<int>& stations, qint64 fromS,
                                         qint64 toS,
                                         const std::function<void(const SpanRow&)>& each) const = 0;
    StoreRows<SpanRow> minutes(const QList<int>& stations, qint64 fromS, qint64 toS) const
    {
        return collected(Span::Minute, stations, fromS, toS);
    }
    StoreRows<SpanRow> hours(const QList<int>& stations, qint64 fromS, qint64 toS) const
    {
        return collected(Span::Hour, stations, fromS, toS);
    }
    // The grow days as they were rolled up, each with the start it was rolled up for
    // (growdays.h makes those of another day start).
    virtual StoreRows<DayRow> days(const QList<int>& stations, const QDate& from,
                                   const QDate& to) const = 0;

    // Events, in one transaction; the stations' events from fromMs to toMs by time.
    virtual std::optional<QString> addEvents(const QList<EventRow>& events) = 0;
    virtual StoreRows<EventRow> events(const QList<int>& stations, qint64 fromMs,
                                       qint64 toMs) const = 0;

    // An output's row in place of the one it had.
    virtual std::optional<QString> putOutput(const OutputRow& row) = 0;
    virtual StoreRows<OutputRow> outputs() const = 0;
    // Minutes of the outputs, in one transaction, added to what a minute held; those
    // from fromS to toS by zone, output and time. Kept for good: a row a minute is small.
    virtual std::optional<QString> addOutputMinutes(const QList<OutputMinuteRow>& minutes) = 0;
    virtual StoreRows<OutputMinuteRow> outputMinutes(qint64 fromS, qint64 toS) const = 0;
    // Zones' events, written at once; those from fromMs to toMs by time.
    virtual std::optional<QString> addZoneEvent(const ZoneEventRow& event) = 0;
    virtual StoreRows<ZoneEventRow> zoneEvents(qint64 fromMs, qint64 toMs) const = 0;

private:
    StoreRows<SpanRow> collected(Span span, const QList<int>& stations, qint64 fromS,
                                 qint64 toS) const
    {
        StoreRows<SpanRow> read;
        read.failed =
            spans(span, stations, fromS, toS, [&read](const SpanRow& row) { read.rows << row; });
        return read;
    }
};
