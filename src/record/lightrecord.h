#pragma once

#include "record/accumulator.h"
#include "record/daylight.h"
#include "record/growday.h"
#include "record/recordstore.h"

#include <QDate>
#include <QHash>
#include <map>
#include <optional>
#include <variant>

// What a reader of the record needs beside its store: the settings the record counts by
// and the minutes that wait for the store (written once a minute). A copy, so that a
// reader on another thread, with a connection of its own, reads what the watch holds.
struct RecordSnapshot {
    LightSettings settings;
    std::map<std::pair<int, qint64>, Exposure> waiting; // by station and minute

    // The minutes and grow days the store holds, with what waits added.
    StoreRows<SpanRow> minutes(const RecordStore& store, const QList<int>& stations, qint64 fromS,
                               qint64 toS) const;
    StoreRows<DayRow> days(const RecordStore& store, const QList<int>& stations, const QDate& from,
                           const QDate& to) const;
};

// A station's light as the site reads it now: its grow day so far (the daily light
// integral to now, covered over the part of the day gone) and the whole day before.
struct StationLight {
    LightSource source;
    GrowDay today;
    Exposure todayLight;
    DayLight soFar;
    DayLight yesterday;
};

// The watch's light record: each reading's light added minute by minute
// (LightAccumulator), kept in the store at most once a minute in one transaction and at
// the end (flush), and each station's grow day so far and the day before, read back
// from the store when the watch starts, so that a restart keeps today's sum. A store
// that cannot be written loses nothing: what waits is kept and tried again, bounded.
class LightRecord {
public:
    // Minutes waiting for a store that cannot be written, at most: two days of 30
    // stations; past it the oldest go, and are counted.
    static constexpr std::size_t MostWaiting = 100'000;

    LightRecord(RecordStore& store, LightSettings settings, int keepDays);

    // The days of minutes kept when nobody says otherwise; hours and days stay for good.
    static constexpr int DefaultKeepDays = 35;
    // Minutes that go a step of pruning, at most: each step holds the watch's loop.
    static constexpr qint64 PruneStep = 5'000;

    // The stations' grow days so far and the day before, as the store holds them; the
    // store's words when it cannot be read.
    std::optional<QString> begin(const QList<int>& stations, qint64 nowS);
    // A reading of station at ms since the epoch, its illuminance in lux when known, and
    // steadyMs on a clock that never steps (LightAccumulator).
    void reading(int station, qint64 ms, std::optional<double> lux,
                 std::optional<qint64> steadyMs = std::nullopt, bool saturated = false);
    // What the readings held until now, and what waits, to the store in one transaction.
    // The store's words when it could not be written (what waits is kept, and the failure
    // counted).
    std::optional<QString> flush(qint64 nowMs, std::optional<qint64> steadyMs = std::nullopt);
    // A step of forgetting the minutes older than the days kept, at most PruneStep of
    // them: whether more are left to go, or the store's words.
    std::variant<bool, QString> prune(qint64 nowMs);
    // How far the wall clock stepped since it was last asked, when it did.
    std::optional<qint64> takeClockStep() { return accumulator_.takeClockStep(); }

    // The light sources and targets from now on; the grow day's start is the record's own.
    void setSettings(const LightSettings& settings)
    {
        settings_.sources = settings.sources, settings_.targets = settings.targets;
    }
    const LightSettings& settings() const { return settings_; }
    StationLight light(int station, qint64 nowS) const;
    // What a reader of the store elsewhere needs of the record now.
    RecordSnapshot snapshot() const { return {settings_, waiting_}; }
    const RecordStore& store() const { return store_; }

    qint64 writesFailed() const { return failed_; }
    qint64 minutesLost() const { return lost_; }
    std::size_t waiting() const { return waiting_.size(); }

private:
    void add(const QList<SpanRow>& minutes);
    Exposure dayOf(int station, const QDate& date) const;

    RecordStore& store_;
    LightSettings settings_;
    int keepDays_;
    LightAccumulator accumulator_;
    std::map<std::pair<int, qint64>, Exposure> waiting_; // by station and minute
    QHash<int, std::map<QDate, Exposure>> days_;         // the last grow days, by station
    QDate pruned_;                                       // the day minutes were last pruned
    GrowDayCursor growDays_;                             // the days readings fall in
    qint64 failed_ = 0;
    qint64 lost_ = 0;
};
