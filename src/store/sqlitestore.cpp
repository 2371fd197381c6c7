#include "store/sqlitestore.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <memory>
#include <set>
#include <sqlite3.h>

namespace {

// A bound the watch's loop may wait for another program's lock, before the write is
// tried again a minute later.
constexpr int BusyMs = 250;

const char* Schema[] = {
    "CREATE TABLE minutes (station INTEGER NOT NULL, start INTEGER NOT NULL, readings INTEGER NOT "
    "NULL, "
    "seconds REAL NOT NULL, lux_seconds REAL NOT NULL, min REAL, max REAL, PRIMARY KEY (station, "
    "start)) "
    "WITHOUT ROWID",
    "CREATE TABLE hours (station INTEGER NOT NULL, start INTEGER NOT NULL, readings INTEGER NOT "
    "NULL, "
    "seconds REAL NOT NULL, lux_seconds REAL NOT NULL, min REAL, max REAL, PRIMARY KEY (station, "
    "start)) "
    "WITHOUT ROWID",
    "CREATE TABLE days (station INTEGER NOT NULL, day TEXT NOT NULL, start INTEGER NOT NULL, "
    "length INTEGER NOT "
    "NULL, readings INTEGER NOT NULL, seconds REAL NOT NULL, lux_seconds REAL NOT NULL, min REAL, "
    "max REAL, "
    "PRIMARY KEY (station, day)) WITHOUT ROWID",
    "CREATE TABLE events (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, station INTEGER NOT NULL, "
    "kind TEXT NOT "
    "NULL, state TEXT NOT NULL, value REAL, bound REAL, text TEXT NOT NULL)",
    "CREATE INDEX events_by_time ON events (time)",
};

QVariant orNull(double v)
{
    return std::isfinite(v) ? QVariant(v) : QVariant(QMetaType::fromType<double>());
}

double orInfinity(const QVariant& v, double infinity)
{
    return v.isNull() ? infinity : v.toDouble();
}

QString stationsClause(const QList<int>& stations)
{
    if (stations.isEmpty())
        return QString();
    QStringList numbers;
    for (int s : stations)
        numbers << QString::number(s);
    return QStringLiteral(" AND station IN (%1)").arg(numbers.join(u','));
}

Exposure exposureOf(const QSqlQuery& q, int first)
{
    Exposure e;
    e.readings = q.value(first).toLongLong();
    e.seconds = q.value(first + 1).toDouble();
    e.luxSeconds = q.value(first + 2).toDouble();
    e.min = orInfinity(q.value(first + 3), std::numeric_limits<double>::infinity());
    e.max = orInfinity(q.value(first + 4), -std::numeric_limits<double>::infinity());
    return e;
}

int counter = 0;

} // namespace

SqliteStore::SqliteStore(QString connection, QString path)
    : connection_(std::move(connection)), path_(std::move(path))
{
}

SqliteStore::~SqliteStore()
{
    {
        QSqlDatabase d = db();
        if (d.isOpen())
            d.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

QSqlDatabase SqliteStore::db() const
{
    return QSqlDatabase::database(connection_, false);
}

std::variant<std::unique_ptr<SqliteStore>, QString> SqliteStore::open(const QString& path)
{
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
        return QStringLiteral("cannot keep the light record in %1: there is no such folder")
            .arg(path);
    const QString connection = QStringLiteral("qh74t20-record-%1").arg(++counter);
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        d.setDatabaseName(path);
        d.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyMs));
    }
    std::unique_ptr<SqliteStore> store(new SqliteStore(connection, path));
    if (!store->db().open())
        return QStringLiteral("cannot open the light record %1: %2")
            .arg(path, store->db().lastError().text());
    if (const auto why = store->prepare())
        return *why;
    return store;
}

std::optional<QString> SqliteStore::prepare()
{
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return QStringLiteral("%1 is no light record: %2").arg(path_, q.lastError().text());
    const int version = q.value(0).toInt();
    if (version > SchemaVersion)
        return QStringLiteral(
                   "%1 is a light record of a later version (%2) than this program keeps (%3); "
                   "use the program that wrote it, or another file")
            .arg(path_)
            .arg(version)
            .arg(SchemaVersion);
    q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
    if (version == SchemaVersion)
        return std::nullopt;
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.next() ||
        q.value(0).toInt() > 0)
        return QStringLiteral(
                   "%1 holds a database that is no light record of ours; give another file")
            .arg(path_);
    QSqlDatabase d = db();
    d.transaction();
    for (const char* statement : Schema)
        if (!q.exec(QString::fromLatin1(statement))) {
            d.rollback();
            return QStringLiteral("cannot make the light record %1: %2")
                .arg(path_, q.lastError().text());
        }
    q.exec(QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion));
    if (!d.commit())
        return QStringLiteral("cannot make the light record %1: %2")
            .arg(path_, d.lastError().text());
    return std::nullopt;
}

std::optional<QString> SqliteStore::addMinutes(const QList<SpanRow>& gained, const DayClock& clock)
{
    return write(gained, true, clock);
}

std::optional<QString> SqliteStore::putMinutes(const QList<SpanRow>& minutes, const DayClock& clock)
{
    return write(minutes, false, clock);
}

std::optional<QString> SqliteStore::write(const QList<SpanRow>& minutes, bool add,
                                          const DayClock& clock)
{
    QSqlDatabase d = db();
    if (!d.transaction())
        return d.lastError().text();
    QSqlQuery q(d);
    q.prepare(add ? QStringLiteral(
                        "INSERT INTO minutes VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (station, "
                        "start) DO "
                        "UPDATE SET readings = readings + excluded.readings, seconds = seconds + "
                        "excluded.seconds, lux_seconds = lux_seconds + excluded.lux_seconds, min = "
                        "min(coalesce(min, excluded.min), coalesce(excluded.min, min)), max = "
                        "max(coalesce(max, excluded.max), coalesce(excluded.max, max))")
                  : QStringLiteral("INSERT OR REPLACE INTO minutes VALUES (?, ?, ?, ?, ?, ?, ?)"));
    std::set<std::pair<int, qint64>> hours;
    std::set<std::pair<int, QDate>> days;
    auto fail = [&](const QSqlQuery& failed) {
        const QString why = failed.lastError().text();
        d.rollback();
        return why;
    };
    for (const SpanRow& m : minutes) {
        q.addBindValue(m.station);
        q.addBindValue(m.startS);
        q.addBindValue(m.light.readings);
        q.addBindValue(m.light.seconds);
        q.addBindValue(m.light.luxSeconds);
        q.addBindValue(orNull(m.light.min));
        q.addBindValue(orNull(m.light.max));
        if (!q.exec())
            return fail(q);
        hours.insert({m.station, m.startS / 3600 * 3600});
        days.insert({m.station, clock.dayOf(m.startS).date});
    }
    // Each coarser row the sum of its minutes, exactly.
    QSqlQuery roll(d);
    roll.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO hours SELECT station, ?, sum(readings), sum(seconds), "
        "sum(lux_seconds), min(min), max(max) FROM minutes WHERE station = ? AND start >= ? "
        "AND start < ? GROUP BY station"));
    for (const auto& [station, start] : hours) {
        roll.addBindValue(start);
        roll.addBindValue(station);
        roll.addBindValue(start);
        roll.addBindValue(start + 3600);
        if (!roll.exec())
            return fail(roll);
    }
    QSqlQuery rollDay(d);
    rollDay.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO days SELECT station, ?, ?, ?, sum(readings), "
        "sum(seconds), sum(lux_seconds), min(min), max(max) FROM minutes WHERE station = "
        "? AND start >= ? AND start < ? GROUP BY station"));
    for (const auto& [station, date] : days) {
        const GrowDay day = clock.day(date);
        rollDay.addBindValue(date.toString(Qt::ISODate));
        rollDay.addBindValue(day.startS);
        rollDay.addBindValue(day.lengthS());
        rollDay.addBindValue(station);
        rollDay.addBindValue(day.startS);
        rollDay.addBindValue(day.endS);
        if (!rollDay.exec())
            return fail(rollDay);
    }
    if (!d.commit()) {
        const QString why = d.lastError().text();
        d.rollback();
        return why;
    }
    return std::nullopt;
}

std::optional<QString> SqliteStore::forgetMinutesBefore(qint64 startS)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM minutes WHERE start < ?"));
    q.addBindValue(startS);
    if (!q.exec())
        return q.lastError().text();
    return std::nullopt;
}

sqlite3* SqliteStore::handle() const
{
    const QVariant h = db().driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(h.constData());
}

// A month of minutes is a million and a half rows: read straight from SQLite on the
// driver's own connection, as QSqlQuery's row cache and a QVariant a field cost more
// than SQLite's own work.
void SqliteStore::spans(Span span, const QList<int>& stations, qint64 fromS, qint64 toS,
                        const std::function<void(const SpanRow&)>& each) const
{
    sqlite3* connection = handle();
    if (!connection)
        return;
    const QByteArray sql =
        QStringLiteral(
            "SELECT station, start, readings, seconds, lux_seconds, min, max FROM %1 WHERE start "
            ">= ? AND start < ?%2 ORDER BY station, start")
            .arg(QLatin1String(span == Span::Minute ? "minutes" : "hours"),
                 stationsClause(stations))
            .toUtf8();
    // Pages read in place rather than copied in one by one. The record only grows (no
    // vacuum), so a mapped file is never cut short under a reader.
    sqlite3_exec(connection, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(connection, sql.constData(), int(sql.size()), &prepared, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(prepared);
        return;
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(prepared,
                                                                          sqlite3_finalize);
    sqlite3_bind_int64(prepared, 1, fromS);
    sqlite3_bind_int64(prepared, 2, toS);
    const auto orInfinite = [&](int column, double infinity) {
        return sqlite3_column_type(prepared, column) == SQLITE_NULL
                   ? infinity
                   : sqlite3_column_double(prepared, column);
    };
    constexpr double Infinity = std::numeric_limits<double>::infinity();
    while (sqlite3_step(prepared) == SQLITE_ROW) {
        Exposure e;
        e.readings = sqlite3_column_int64(prepared, 2);
        e.seconds = sqlite3_column_double(prepared, 3);
        e.luxSeconds = sqlite3_column_double(prepared, 4);
        e.min = orInfinite(5, Infinity);
        e.max = orInfinite(6, -Infinity);
        each(SpanRow{sqlite3_column_int(prepared, 0), sqlite3_column_int64(prepared, 1), e});
    }
}

QList<DayRow> SqliteStore::days(const QList<int>& stations, const QDate& from,
                                const QDate& to) const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT station, day, start, length, readings, seconds, lux_seconds, "
                             "min, max FROM days "
                             "WHERE day >= ? AND day <= ?%1 ORDER BY station, day")
                  .arg(stationsClause(stations)));
    q.addBindValue(from.toString(Qt::ISODate));
    q.addBindValue(to.toString(Qt::ISODate));
    QList<DayRow> rows;
    if (!q.exec())
        return rows;
    while (q.next())
        rows << DayRow{q.value(0).toInt(), QDate::fromString(q.value(1).toString(), Qt::ISODate),
                       q.value(2).toLongLong(), q.value(3).toLongLong(), exposureOf(q, 4)};
    return rows;
}

std::optional<QString> SqliteStore::addEvents(const QList<EventRow>& events)
{
    QSqlDatabase d = db();
    if (!d.transaction())
        return d.lastError().text();
    QSqlQuery q(d);
    q.prepare(QStringLiteral("INSERT INTO events (time, station, kind, state, value, bound, text) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const EventRow& e : events) {
        q.addBindValue(e.ms);
        q.addBindValue(e.station);
        q.addBindValue(e.kind);
        q.addBindValue(e.to);
        q.addBindValue(orNull(e.value.value_or(NAN)));
        q.addBindValue(orNull(e.limit.value_or(NAN)));
        q.addBindValue(e.text);
        if (!q.exec()) {
            const QString why = q.lastError().text();
            d.rollback();
            return why;
        }
    }
    if (!d.commit()) {
        const QString why = d.lastError().text();
        d.rollback();
        return why;
    }
    return std::nullopt;
}

QList<EventRow> SqliteStore::events(const QList<int>& stations, qint64 fromMs, qint64 toMs) const
{
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT time, station, kind, state, value, bound, text FROM events "
                             "WHERE time >= ? AND time < ?%1 ORDER BY time, id")
                  .arg(stationsClause(stations)));
    q.addBindValue(fromMs);
    q.addBindValue(toMs);
    QList<EventRow> rows;
    if (!q.exec())
        return rows;
    auto optional = [](const QVariant& v) {
        return v.isNull() ? std::nullopt : std::optional<double>(v.toDouble());
    };
    while (q.next())
        rows << EventRow{q.value(0).toLongLong(), q.value(1).toInt(),   q.value(2).toString(),
                         q.value(3).toString(),   optional(q.value(4)), optional(q.value(5)),
                         q.value(6).toString()};
    return rows;
}
