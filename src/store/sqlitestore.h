#pragma once

#include "record/recordstore.h"

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <variant>

struct sqlite3;

// The light record in one SQLite file through Qt SQL's own driver, nothing else to
// install: a table of minutes, one of hours and one of grow days, each row a station's
// readings, seconds covered, lux-seconds, least and most illuminance (the mean is
// lux-seconds over seconds), and the stations' events. WAL, so that a reader (the
// history command, the page's charts) never holds up the watch's writes; the schema's
// version in PRAGMA user_version, a later one refused.
class SqliteStore : public RecordStore {
public:
    static constexpr int SchemaVersion = 1;

    ~SqliteStore() override;
    // The store at path, made when missing; what is wrong otherwise (a folder that is not
    // there, a file that is no light record, one of a later version).
    static std::variant<std::unique_ptr<SqliteStore>, QString> open(const QString& path);

    std::optional<QString> addMinutes(const QList<SpanRow>& gained, const DayClock& clock) override;
    std::optional<QString> putMinutes(const QList<SpanRow>& minutes,
                                      const DayClock& clock) override;
    std::optional<QString> forgetMinutesBefore(qint64 startS) override;
    void spans(Span span, const QList<int>& stations, qint64 fromS, qint64 toS,
               const std::function<void(const SpanRow&)>& each) const override;
    QList<DayRow> days(const QList<int>& stations, const QDate& from,
                       const QDate& to) const override;

    std::optional<QString> addEvents(const QList<EventRow>& events) override;
    QList<EventRow> events(const QList<int>& stations, qint64 fromMs, qint64 toMs) const override;

    QString path() const { return path_; }

private:
    SqliteStore(QString connection, QString path);
    std::optional<QString> prepare();
    // Writes minutes (adding what they gained, or in place of what was there) and rolls
    // their hours and grow days up again, in one transaction.
    std::optional<QString> write(const QList<SpanRow>& minutes, bool add, const DayClock& clock);
    QSqlDatabase db() const;
    // The driver's own SQLite connection, for reads too many for a QSqlQuery.
    sqlite3* handle() const;

    QString connection_;
    QString path_;
};
