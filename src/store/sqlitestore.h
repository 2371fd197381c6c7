#pragma once

#include "record/recordstore.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

struct sqlite3;
class WriterLock;

// The light record in one SQLite file, through the system's libsqlite3: a table of
// minutes, one of hours and one of grow days, each row a station's readings, seconds
// covered, lux-seconds, least and most illuminance (the mean is lux-seconds over
// seconds), and the stations' events. WAL, so that readers (the history command, the
// page's charts) never hold up the writer; the schema's version in PRAGMA user_version,
// a later one refused.
//
// A file has one writer: opened for writing, the store holds a lock beside it (PATH.lock,
// flock, which the system drops when its holder dies, however it dies), and a second
// writer is refused with the words of the one that holds it. Readers take no lock and
// open the file read-only. Nothing is written to a file before it is known to be a light
// record of ours, or new: one that is refused is left byte for byte.
class SqliteStore : public RecordStore {
public:
    static constexpr int SchemaVersion = 3;
    enum class Access { Read, Write };

    ~SqliteStore() override;
    // The store at path, for reading, or for writing (made when missing) as its one
    // writer, holder saying who that is to another that tries; what is wrong otherwise
    // (a folder that is not there, a file that is no light record, one of a later
    // version, one the user may not write, one another writer holds).
    static std::variant<std::unique_ptr<SqliteStore>, QString>
    open(const QString& path, Access access, const QString& holder = QString());

    std::optional<QString> addMinutes(const QList<SpanRow>& gained, const DayClock& clock) override;
    std::optional<QString> putMinutes(const QList<SpanRow>& minutes,
                                      const DayClock& clock) override;
    std::variant<qint64, QString> forgetMinutesBefore(qint64 startS, qint64 most) override;
    std::optional<QString> spans(Span span, const QList<int>& stations, qint64 fromS, qint64 toS,
                                 const std::function<void(const SpanRow&)>& each) const override;
    StoreRows<DayRow> days(const QList<int>& stations, const QDate& from,
                           const QDate& to) const override;

    std::optional<QString> addEvents(const QList<EventRow>& events) override;
    std::optional<QString> putOutput(const OutputRow& row) override;
    StoreRows<OutputRow> outputs() const override;
    std::optional<QString> addOutputMinutes(const QList<OutputMinuteRow>& minutes) override;
    StoreRows<OutputMinuteRow> outputMinutes(qint64 fromS, qint64 toS) const override;
    std::optional<QString> addZoneEvent(const ZoneEventRow& event) override;
    StoreRows<ZoneEventRow> zoneEvents(qint64 fromMs, qint64 toMs) const override;
    StoreRows<EventRow> events(const QList<int>& stations, qint64 fromMs,
                               qint64 toMs) const override;

    QString path() const { return path_; }

private:
    SqliteStore(sqlite3* db, QString path, int version);
    // What the file is: ours (its version), new, or the words that refuse it.
    std::variant<int, QString> identify() const;
    std::optional<QString> makeOrUpgrade(int version);
    std::optional<QString> takeWriterLock(const QString& holder);
    // Writes minutes (adding what they gained, or in place of what was there) and rolls
    // their hours and grow days up again, in one transaction.
    std::optional<QString> write(const QList<SpanRow>& minutes, bool add, const DayClock& clock);
    // The minutes put in, or added to what is there, and their hours and days made again
    // from them; what the first statement that failed said, as it failed.
    std::optional<QString> writeMinutes(const QList<SpanRow>& minutes, bool add,
                                        const DayClock& clock);
    // BEGIN IMMEDIATE, body, COMMIT; what failed otherwise, everything rolled back.
    std::optional<QString> inTransaction(const std::function<std::optional<QString>()>& body);
    // A read's failure in the words a reader is given.
    QString readFailure(int code) const;
    QString lastError() const;
    // The columns of a span a read selects.
    QString spanColumns() const;

    sqlite3* db_;
    QString path_;
    int version_;
    std::unique_ptr<WriterLock> lock_;
};
