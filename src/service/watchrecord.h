#pragma once

#include "control/zoneevent.h"
#include "judge/event.h"
#include "monitor/historyreader.h"
#include "record/lightrecord.h"
#include "sensor/reading.h"
#include "service/watchconfig.h"
#include "store/sqlitestore.h"

#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class WatchHost;

// The watch's light record (--history): the store opened at the start, where a file that
// cannot be a record ends the watch before it begins; each reading added; the minutes
// written once a minute in one transaction and at the end or a reload. A store that
// cannot be written later (full, read-only, locked by another program) stops nothing:
// it is said once, counted, and tried again a minute later with what waited.
class WatchRecord : public QObject {
    Q_OBJECT
public:
    static constexpr int FlushMs = 60'000;

    explicit WatchRecord(WatchHost& s);
    ~WatchRecord() override;

    // Opens what is asked (nothing: the record is off), what was open written and closed
    // first; the stations' days read back. The store's words when it cannot be opened.
    std::optional<QString> open(const std::optional<HistorySettings>& settings,
                                const QList<int>& stations);
    // Settings a reload gives: the same file and day start keep the record and what it
    // held, with the light sources and targets changed; another is opened anew.
    std::optional<QString> change(const std::optional<HistorySettings>& settings,
                                  const QList<int>& stations);
    // A reading, saturated when it stood at its display maximum.
    void reading(const Reading& reading, bool saturated);
    // A station's event and its id, written at once; kept and tried again with the
    // minutes when the store cannot be written.
    void stationEvent(const StationEvent& event, const QString& id);
    // What waits, written now (the end, a reload).
    void flush();
    // What a zone's output remembers, written at once: protection must outlive a kill.
    // False when it could not be (said once, as every write that fails).
    bool putOutput(const OutputRow& row);
    // A zone's event, written at once.
    void zoneEvent(const ZoneEvent& event);
    // A minute of the outputs, written at once.
    void addOutputMinutes(const QList<OutputMinuteRow>& minutes);
    StoreRows<OutputMinuteRow> outputMinutes(qint64 fromS, qint64 toS) const;
    // What the outputs remembered when the record was opened; nothing without a record.
    StoreRows<OutputRow> outputs() const;

    const LightRecord* record() const { return record_.get(); }
    // A read-only connection of its own to the record's file, for a reader off the loop;
    // nothing while no record is kept.
    HistoryReader::Opener reader() const;

signals:
    // The record was written (or tried): the stations' light is as it stands now.
    void flushed();

private:
    // What waits to the store, a failure said once; no signal, so that the record may be
    // closed while the watch itself goes.
    void write();
    std::optional<QString> writeEvents();
    // A failure said once, and the store's return.
    void say(const std::optional<QString>& why);
    // A step of the wall clock, said once.
    void sayClockStep();
    // A bounded step of forgetting old minutes, the next one soon after while more are
    // left: a year imported is never pruned in one go on the watch's loop.
    void pruneStep();
    void close();

    WatchHost& s_;
    std::optional<HistorySettings> settings_;
    std::unique_ptr<SqliteStore> store_;
    std::unique_ptr<LightRecord> record_;
    QTimer timer_;
    QTimer prune_;           // the next step of pruning, while minutes are left to go
    QList<EventRow> events_; // not yet written
    QString lastWhy_;        // said once, until the store is written again
};
