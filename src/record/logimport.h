#pragma once

#include "record/accumulator.h"
#include "record/growday.h"
#include "record/recordstore.h"
#include "sensor/reading.h"

#include <QHash>
#include <map>
#include <optional>
#include <vector>

// The daily CSV logs a watch wrote, into the record, a log at a time in the order they
// were written: each station's readings, in time order within the log (a log appended to
// again may not be), held minute by minute as the watch holds them,
// and at the end of each log the minutes no later reading can change put in place of
// what the record held for them, so that importing twice changes nothing. What is in
// memory is at most a log's minutes, whatever the years imported; minutes older than
// keepFromS go as the import passes them (their hours and days stay), as the watch
// keeps them.
class LogImport {
public:
    LogImport(RecordStore& store, DayClock clock, std::optional<qint64> keepFromS);

    // A reading of the log, in the order the log has it.
    void add(const LoggedReading& reading);
    // The log is over: what is settled to the store; the store's words when it cannot
    // be written.
    std::optional<QString> endOfLog();
    // The last log is over: everything to the store.
    std::optional<QString> finish();

    qint64 readings() const { return readings_; }
    int stations() const { return int(lastMinute_.size()); }
    qint64 minutes() const { return written_; }

private:
    std::optional<QString> write(bool all);

    struct Logged {
        qint64 ms = 0;
        int station = 0;
        std::optional<double> lux;
        std::optional<quint16> raw;
        std::optional<quint16> displayMax;
    };
    std::vector<Logged> log_; // the log's readings, until it is over
    RecordStore& store_;
    DayClock clock_;
    std::optional<qint64> keepFromS_;
    LightAccumulator accumulator_;
    std::map<std::pair<int, qint64>, Exposure> minutes_; // by station and minute, not yet put
    QHash<int, qint64> lastMinute_; // each station's minute of its last reading
    // Each station's display maximum as last logged: a log has it only where it was
    // read, and it holds until read again, as the watch holds it.
    QHash<int, quint16> displayMax_;
    qint64 readings_ = 0;
    qint64 written_ = 0;
};
