/*
 * Keeps readings and events in one SQLite database, reaching its rows through short-lived prepared
 * statements. A connection passes identify, and for a writer then takeWriterLock and
 * makeOrUpgrade, before open hands the store out; from there version_ tells the reads which
 * columns and tables exist. New rows go in through inTransaction, which gives back failure as
 * text, while reads turn a result code into words with readFailure. What is written to minutes is
 * rolled up into hours and days within the same transaction, by summing the minutes again. An
 * unknown number is NULL in the file, and Statement translates both ways.
 */
#include "store/sqlitestore.h"

#include "store/writerlock.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <cmath>
#include <limits>
#include <set>
#include <sqlite3.h>

namespace {

// A bound the watch's loop may wait for another program's lock, before the write is
// tried again a minute later.
constexpr int BusyMs = 250;

// The tables a record of the first version already has, which identify looks for. Those that came
// with version 3 are left out, or an older record would be refused before it could be read or
// upgraded.
const char* const Tables[] = {"minutes", "hours", "days", "events"};

// Each span's columns, as every statement names them.
#define SPAN_COLUMNS "readings, seconds, lux_seconds, min, max, saturated_seconds"

// One text for both Schema and Upgrades, so that a new file and an upgraded one get the same
// table. The nullable columns are state, hold_on and hold_until, where NULL means unknown or none.
#define OUTPUTS_TABLE                                                                              \
    "CREATE TABLE outputs (zone TEXT NOT NULL, output TEXT NOT NULL, state INTEGER, since "        \
    "INTEGER NOT NULL, starts_day TEXT NOT NULL, starts INTEGER NOT NULL, hold_on INTEGER, "       \
    "hold_until INTEGER, hold_who TEXT NOT NULL, PRIMARY KEY (zone, output)) WITHOUT ROWID"

// The energy may be NULL, which says that none was given for the minute; that is kept apart from
// an energy of 0.
#define OUTPUT_MINUTES_TABLE                                                                       \
    "CREATE TABLE output_minutes (zone TEXT NOT NULL, output TEXT NOT NULL, start INTEGER NOT "    \
    "NULL, on_seconds REAL NOT NULL, starts INTEGER NOT NULL, energy_wh REAL, PRIMARY KEY "        \
    "(zone, output, start)) WITHOUT ROWID"

#define ZONE_EVENTS_TABLE                                                                          \
    "CREATE TABLE zone_events (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, zone TEXT NOT "      \
    "NULL, output TEXT NOT NULL, event TEXT NOT NULL, from_state TEXT NOT NULL, to_state TEXT "    \
    "NOT NULL, reason TEXT NOT NULL)"

// Run in this order for a new file, in one transaction. It must end in the same columns that
// Upgrades gives an older file, so a change of schema goes into both, with SchemaVersion raised.
// WITHOUT ROWID stores the rows in the order of the primary key, so one station's minutes lie
// together by start.
const char* const Schema[] = {
    "CREATE TABLE minutes (station INTEGER NOT NULL, start INTEGER NOT NULL, readings INTEGER NOT "
    "NULL, seconds REAL NOT NULL, lux_seconds REAL NOT NULL, min REAL, max REAL, "
    "saturated_seconds REAL NOT NULL DEFAULT 0, PRIMARY KEY (station, start)) WITHOUT ROWID",
    "CREATE TABLE hours (station INTEGER NOT NULL, start INTEGER NOT NULL, readings INTEGER NOT "
    "NULL, seconds REAL NOT NULL, lux_seconds REAL NOT NULL, min REAL, max REAL, "
    "saturated_seconds REAL NOT NULL DEFAULT 0, PRIMARY KEY (station, start)) WITHOUT ROWID",
    "CREATE TABLE days (station INTEGER NOT NULL, day TEXT NOT NULL, start INTEGER NOT NULL, "
    "length INTEGER NOT NULL, readings INTEGER NOT NULL, seconds REAL NOT NULL, lux_seconds REAL "
    "NOT NULL, min REAL, max REAL, saturated_seconds REAL NOT NULL DEFAULT 0, PRIMARY KEY "
    "(station, day)) WITHOUT ROWID",
    "CREATE TABLE events (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, station INTEGER NOT NULL, "
    "kind TEXT NOT NULL, state TEXT NOT NULL, value REAL, bound REAL, text TEXT NOT NULL, uid "
    "TEXT)",
    "CREATE INDEX events_by_time ON events (time)",
    OUTPUTS_TABLE,
    OUTPUT_MINUTES_TABLE,
    ZONE_EVENTS_TABLE,
};
// What each version after the first adds, by the version it makes.
struct Upgrade {
    int to;
    const char* statement;
};
// In ascending order of version, as makeOrUpgrade runs them from first to last. A record of
// version 1 gets all seven, one of version 2 only the last three. SQLite adds a NOT NULL column to
// a table only with a default that is not NULL, hence DEFAULT 0; the old rows then read as 0
// seconds saturated.
const Upgrade Upgrades[] = {
    // 2: the events' own ids, and the seconds a saturated value covered.
    {2, "ALTER TABLE events ADD COLUMN uid TEXT"},
    {2, "ALTER TABLE minutes ADD COLUMN saturated_seconds REAL NOT NULL DEFAULT 0"},
    {2, "ALTER TABLE hours ADD COLUMN saturated_seconds REAL NOT NULL DEFAULT 0"},
    {2, "ALTER TABLE days ADD COLUMN saturated_seconds REAL NOT NULL DEFAULT 0"},
    // 3: what the zones' outputs stand at and remember.
    {3, OUTPUTS_TABLE},
    {3, OUTPUT_MINUTES_TABLE},
    {3, ZONE_EVENTS_TABLE},
};

// A prepared statement, finalized however its scope ends.
class Statement {
public:
    Statement(sqlite3* db, const QByteArray& sql)
    {
        // When preparing fails, s_ stays null and code_ keeps the reason. Finalizing a null
        // statement does nothing, so the destructor needs no check.
        code_ = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &s_, nullptr);
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Tells of the preparing only until the first step, which puts its own result in code_; after
    // a row has come it would answer false.
    bool prepared() const { return code_ == SQLITE_OK; }
    int code() const { return code_; }
    sqlite3_stmt* get() const { return s_; }
    // Binds in order from the first parameter, after a reset.
    Statement& reset()
    {
        // sqlite3_reset leaves the old values bound, so they are cleared as well: a parameter not
        // bound again is NULL and not the value of the row before. Its result is not needed, as it
        // only repeats the error the last step gave.
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
        at_ = 0;
        return *this;
    }
    Statement& bind(qint64 v)
    {
        // SQLite counts parameters from 1 and at_ starts at 0, so it is raised before use. Chained
        // binds must therefore follow the order of the statement's parameters.
        sqlite3_bind_int64(s_, ++at_, v);
        return *this;
    }
    Statement& bind(double v)
    {
        // An infinity or NaN goes in as NULL. A span without a value has its least at +infinity
        // and its greatest at -infinity; exposureOf turns the NULLs back into these.
        if (std::isfinite(v))
            sqlite3_bind_double(s_, ++at_, v);
        else
            sqlite3_bind_null(s_, ++at_);
        return *this;
    }
    Statement& bind(const QString& v)
    {
        const QByteArray utf8 = v.toUtf8();
        // SQLITE_TRANSIENT has SQLite copy the bytes at once, since utf8 is gone when this returns
        // and the statement is stepped later. A null QString gives empty text and not NULL, so it
        // can go into a NOT NULL column.
        sqlite3_bind_text(s_, ++at_, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // NAN is not finite, so a missing value takes the NULL branch of the bind for doubles.
    Statement& bind(const std::optional<double>& v) { return bind(v.value_or(NAN)); }
    Statement& bind(const std::optional<qint64>& v)
    {
        if (v)
            return bind(*v);
        sqlite3_bind_null(s_, ++at_);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or the error.
    int step()
    {
        code_ = sqlite3_step(s_);
        return code_;
    }
    qint64 integer(int column) const { return sqlite3_column_int64(s_, column); }
    double real(int column, double ifNull) const
    {
        // The type is asked first because SQLite reads a NULL as 0.0, which could not be told from
        // a true zero.
        return sqlite3_column_type(s_, column) == SQLITE_NULL ? ifNull
                                                              : sqlite3_column_double(s_, column);
    }
    std::optional<double> optional(int column) const
    {
        if (sqlite3_column_type(s_, column) == SQLITE_NULL)
            return std::nullopt;
        return sqlite3_column_double(s_, column);
    }
    QString text(int column) const
    {
        // The QString holds its own copy, as SQLite's buffer lasts only until the next step, reset
        // or finalize. A NULL comes as a null pointer of length 0 and gives an empty string.
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s_, column)),
                                 sqlite3_column_bytes(s_, column));
    }

private:
    // Owned; null when the SQL could not be prepared.
    sqlite3_stmt* s_ = nullptr;
    int code_ = SQLITE_OK;
    // The number of the parameter bound last, 0 when none is.
    int at_ = 0;
};

// The rows of a statement, its parameters bound, each made by make; why they stopped
// short, in failure's words, when they did.
template <typename Row, typename Make, typename Failure>
StoreRows<Row> rowsOf(Statement& q, Failure failure, Make make)
{
    StoreRows<Row> read;
    // Checked before any step, since there is no statement to step when preparing failed.
    if (!q.prepared()) {
        read.failed = failure(q.code());
        return read;
    }
    int code = SQLITE_OK;
    while ((code = q.step()) == SQLITE_ROW)
        read.rows << make(q);
    // Only SQLITE_DONE means that the rows are complete. Those read before an error stay in
    // read.rows, so a caller looks at failed before taking them for the whole.
    if (code != SQLITE_DONE)
        read.failed = failure(code);
    return read;
}

constexpr double Infinity = std::numeric_limits<double>::infinity();

// Reads six columns from first on, in the order of SPAN_COLUMNS: first is 2 after station and
// start, 4 after a day's four key and length columns. A NULL least becomes +infinity and a NULL
// greatest -infinity, so that any real value compared with them wins.
Exposure exposureOf(const Statement& q, int first)
{
    Exposure e;
    e.readings = q.integer(first);
    e.seconds = q.real(first + 1, 0);
    e.luxSeconds = q.real(first + 2, 0);
    e.min = q.real(first + 3, Infinity);
    e.max = q.real(first + 4, -Infinity);
    e.saturatedSeconds = q.real(first + 5, 0);
    return e;
}

// An empty list means every station and adds nothing to the query. Stations 3 and 7 give " AND
// station IN (3,7)". The numbers stand in the SQL as digits, so they take no parameter and the
// binds for the time range keep their places.
QString stationsClause(const QList<int>& stations)
{
    if (stations.isEmpty())
        return QString();
    QStringList numbers;
    for (int s : stations)
        numbers << QString::number(s);
    return QStringLiteral(" AND station IN (%1)").arg(numbers.join(u','));
}

bool isDamage(int code)
{
    // The connection gives extended codes, whose low byte is the primary one.
    // SQLITE_CORRUPT_INDEX, for one, is 779, and 779 & 0xff is 11, SQLITE_CORRUPT; compared whole,
    // it would not be known as damage.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// A statement that returns no rows, run to its end; its code.
int run(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

} // namespace

// Takes over db, even one whose opening failed. open passes version 0 and sets the true one once
// identify has read it.
SqliteStore::SqliteStore(sqlite3* db, QString path, int version)
    : db_(db), path_(std::move(path)), version_(version)
{
}

SqliteStore::~SqliteStore()
{
    // Does nothing for a null handle. lock_ is a member and is destroyed after this body, so the
    // connection is closed before the writer's lock is given up.
    sqlite3_close_v2(db_);
}

// Both lists have six columns in the same places, the constant 0 standing in for the last, so that
// exposureOf reads either. Naming saturated_seconds in a version 1 file would make the statement
// fail to prepare.
QString SqliteStore::spanColumns() const
{
    // A record of the first version, read as it is, knew nothing of saturation.
    return version_ >= 2 ? QStringLiteral(SPAN_COLUMNS)
                         : QStringLiteral("readings, seconds, lux_seconds, min, max, 0");
}

QString SqliteStore::lastError() const
{
    // The message belongs to the connection's latest call, so it has to be taken before anything
    // else runs on db_, a ROLLBACK included. The QString is a copy that outlives it.
    return QString::fromUtf8(sqlite3_errmsg(db_));
}

QString SqliteStore::readFailure(int code) const
{
    if (isDamage(code))
        return QStringLiteral("the light record %1 is damaged: %2").arg(path_, lastError());
    return QStringLiteral("cannot read the light record %1: %2").arg(path_, lastError());
}

std::variant<std::unique_ptr<SqliteStore>, QString>
SqliteStore::open(const QString& path, Access access, const QString& holder)
{
    // The checks of folder and file come before SQLite is called, so that the refusal can name the
    // folder or the user. After that each early return destroys the store, which closes the
    // connection and drops a lock already taken.
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("cannot keep the light record in %1: there is no such folder")
            .arg(path);
    const bool writing = access == Access::Write;
    const QByteArray native = QFile::encodeName(path);
    // A writable file is not enough: SQLite makes its -wal and -shm files in the same folder, and
    // the writer's lock lies there too.
    if (writing && !QFileInfo(folder).isWritable())
        return QStringLiteral("the light record %1 is read-only for user %2: its folder %3 may "
                              "not be written")
            .arg(path, userName(), folder);
    // A missing file passes, as SQLITE_OPEN_CREATE will make it.
    if (writing && file.exists() && !file.isWritable())
        return QStringLiteral("the light record %1 is read-only for user %2").arg(path, userName());
    // A connection is one thread's alone (a reader off the loop opens its own): no mutex
    // taken at every column of a million rows.
    const int flags =
        (writing ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
        SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    const int opened = sqlite3_open_v2(native.constData(), &db, flags, nullptr);
    // Made before opened is looked at: a failed open mostly leaves a handle too, which holds the
    // error's words and still has to be closed.
    std::unique_ptr<SqliteStore> store(new SqliteStore(db, path, 0));
    if (opened != SQLITE_OK)
        return QStringLiteral("cannot open the light record %1: %2").arg(path, store->lastError());
    // Extended codes tell more in a failure; isDamage cuts them down to the primary one.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, BusyMs);
    auto identified = store->identify();
    // Tried only for a reader whose first look failed and with no -wal file there. Such a file may
    // hold commits not yet in the main one, and immutable=1 has SQLite skip locks and look for no
    // changes, so it would read past them.
    if (!writing && std::holds_alternative<QString>(identified) &&
        !QFileInfo::exists(path + QStringLiteral("-wal"))) {
        // A reader who may not make the WAL's shared memory beside a file no writer has
        // open: nobody is changing it, so it is read as it stands.
        sqlite3_close_v2(db);
        // store->db_ still names the closed connection until one of the two branches below
        // replaces it, so nothing may use the store or return in between.
        db = nullptr;
        // In a URI a ?, # or % in the path would be taken for syntax, so they are encoded: "a?b"
        // becomes "a%3Fb". The slashes are left as they are, to keep the folders.
        const QByteArray uri =
            "file:" + QUrl::toPercentEncoding(file.absoluteFilePath(), "/") + "?immutable=1";
        if (sqlite3_open_v2(uri.constData(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) == SQLITE_OK) {
            store->db_ = db;
            // If the second look fails too, identified keeps the words of the first, which concern
            // the file as it was opened normally.
            if (auto again = store->identify(); std::holds_alternative<int>(again))
                identified = again;
        } else {
            // The new handle, null or failed, replaces the closed one, so that lastError and the
            // destructor do not touch the old one again.
            store->db_ = db;
        }
    }
    if (const QString* why = std::get_if<QString>(&identified))
        return *why;
    store->version_ = std::get<int>(identified);
    // The order matters: the file is known to be ours or new before the lock is taken, and the
    // lock is held before makeOrUpgrade makes the first write. A file refused by either is not
    // changed.
    if (writing) {
        if (const auto why = store->takeWriterLock(holder))
            return *why;
        if (const auto why = store->makeOrUpgrade(store->version_))
            return *why;
    } else if (store->version_ == 0) {
        // Version 0 passes identify only for a file without tables. A writer fills it, but a
        // reader would find nothing to select from.
        return QStringLiteral("%1 is an empty file, no light record yet").arg(path);
    }
    // Pages read in place rather than copied in one by one. The record only grows (no
    // vacuum), so a mapped file is never cut short under a reader.
    run(store->db_, "PRAGMA mmap_size = 1073741824");
    return store;
}

// Only reads. A new or empty file gives user_version 0, and so may another program's database, so
// the number alone does not settle it and the names of the tables are looked at too.
std::variant<int, QString> SqliteStore::identify() const
{
    Statement version(db_, "PRAGMA user_version");
    if (!version.prepared() || version.step() != SQLITE_ROW)
        return QStringLiteral("%1 is no light record: %2").arg(path_, lastError());
    const int v = int(version.integer(0));
    // Refused for readers as well, since a later schema may give the columns another meaning.
    if (v > SchemaVersion)
        return QStringLiteral(
                   "%1 is a light record of a later version (%2) than this program keeps (%3); "
                   "use the program that wrote it, or another file")
            .arg(path_)
            .arg(v)
            .arg(SchemaVersion);
    Statement tables(db_, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!tables.prepared())
        return QStringLiteral("%1 is no light record: %2").arg(path_, lastError());
    std::set<QString> names;
    int code = SQLITE_OK;
    while ((code = tables.step()) == SQLITE_ROW)
        names.insert(tables.text(0));
    if (code != SQLITE_DONE)
        return isDamage(code) ? readFailure(code)
                              : QStringLiteral("%1 is no light record: %2").arg(path_, lastError());
    // Version 3 with all four tables is ours, and version 0 with no table at all is new. Version 0
    // with some tables, or version 2 without events, is neither and is refused.
    bool ours = v > 0;
    for (const char* table : Tables)
        ours = ours && names.count(QString::fromLatin1(table));
    if (!ours && !(v == 0 && names.empty()))
        return QStringLiteral(
                   "%1 holds a database that is no light record of ours; give another file")
            .arg(path_);
    return v;
}

std::optional<QString> SqliteStore::takeWriterLock(const QString& holder)
{
    // Three outcomes: the lock could not be tried, another holds it, or it is ours. In the last
    // case lock_ keeps it for as long as the store lives.
    auto taken = WriterLock::take(path_, holder);
    if (const auto* failed = std::get_if<WriterLock::Failed>(&taken))
        return QStringLiteral("cannot lock the light record %1: %2").arg(path_, failed->why);
    if (const auto* held = std::get_if<WriterLock::Held>(&taken))
        return QStringLiteral("the light record %1 is written by another: %2; a record has one "
                              "writer, so give each watch a file of its own")
            .arg(path_,
                 held->by.isEmpty() ? QStringLiteral("a program that does not say") : held->by);
    lock_ = std::move(std::get<std::unique_ptr<WriterLock>>(taken));
    return std::nullopt;
}

std::optional<QString> SqliteStore::makeOrUpgrade(int version)
{
    // Outside the transaction, since SQLite cannot change to WAL within one. The mode is stored in
    // the file, so later connections find it set; a record already at SchemaVersion needs nothing
    // more.
    if (run(db_, "PRAGMA journal_mode = WAL") != SQLITE_OK)
        return QStringLiteral("cannot write the light record %1: %2").arg(path_, lastError());
    if (version == SchemaVersion)
        return std::nullopt;
    // The error's words are taken before the ROLLBACK, which would put its own result in their
    // place. After a failed BEGIN there is nothing to roll back and that call fails without
    // effect.
    auto fail = [this](const char* what) {
        const QString why = lastError();
        run(db_, "ROLLBACK");
        return QStringLiteral("cannot %1 the light record %2: %3")
            .arg(QLatin1String(what), path_, why);
    };
    if (run(db_, "BEGIN IMMEDIATE") != SQLITE_OK)
        return fail(version == 0 ? "make" : "upgrade");
    if (version == 0) {
        for (const char* statement : Schema)
            if (run(db_, statement) != SQLITE_OK)
                return fail("make");
    } else {
        // From version 2 the entries with to 2 are passed over, as 2 > 2 is false, and the three
        // tables of version 3 are made.
        for (const Upgrade& u : Upgrades)
            if (u.to > version && run(db_, u.statement) != SQLITE_OK)
                return fail("upgrade");
    }
    const QByteArray setVersion = "PRAGMA user_version = " + QByteArray::number(SchemaVersion);
    if (run(db_, setVersion.constData()) != SQLITE_OK || run(db_, "COMMIT") != SQLITE_OK)
        return fail(version == 0 ? "make" : "upgrade");
    // Only after the COMMIT, as the reads choose their columns and tables by it.
    version_ = SchemaVersion;
    return std::nullopt;
}

// Adds to what a minute holds, so giving the same gain twice counts it twice. putMinutes replaces
// the row and can be repeated without changing the result.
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
    return inTransaction([&] { return writeMinutes(minutes, add, clock); });
}

std::optional<QString> SqliteStore::writeMinutes(const QList<SpanRow>& minutes, bool add,
                                                 const DayClock& clock)
{
    // A plain column name is the stored row, excluded the new one. SQLite's min and max of two
    // values give NULL if either is NULL, so each side falls back on the other: a stored NULL and
    // a new 40 become min(40, 40), which is 40, and two NULLs stay NULL. The second form replaces
    // the whole row.
    Statement put(db_, add ? "INSERT INTO minutes (station, start, " SPAN_COLUMNS
                             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (station, start) DO "
                             "UPDATE SET readings = readings + excluded.readings, seconds = "
                             "seconds + excluded.seconds, lux_seconds = lux_seconds + "
                             "excluded.lux_seconds, min = min(coalesce(min, excluded.min), "
                             "coalesce(excluded.min, min)), max = max(coalesce(max, excluded.max), "
                             "coalesce(excluded.max, max)), saturated_seconds = saturated_seconds "
                             "+ excluded.saturated_seconds"
                           : "INSERT OR REPLACE INTO minutes (station, start, " SPAN_COLUMNS
                             ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // Parameters in order: the hour's start for the new row, the station, then the range, its end
    // excluded. GROUP BY gives no row when no minute matches, where a bare sum would give one of
    // NULLs that the NOT NULL columns refuse.
    Statement hour(db_, "INSERT OR REPLACE INTO hours (station, start, " SPAN_COLUMNS
                        ") SELECT station, ?, sum(readings), sum(seconds), sum(lux_seconds), "
                        "min(min), max(max), sum(saturated_seconds) FROM minutes WHERE station = "
                        "? AND start >= ? AND start < ? GROUP BY station");
    Statement day(db_, "INSERT OR REPLACE INTO days (station, day, start, length, " SPAN_COLUMNS
                       ") SELECT station, ?, ?, ?, sum(readings), sum(seconds), sum(lux_seconds), "
                       "min(min), max(max), sum(saturated_seconds) FROM minutes WHERE station = ? "
                       "AND start >= ? AND start < ? GROUP BY station");
    if (!put.prepared() || !hour.prepared() || !day.prepared())
        return lastError();
    // Sets, so that an hour or day touched by many minutes is summed once, after all of them are
    // in.
    std::set<std::pair<int, qint64>> hours;
    std::set<std::pair<int, QDate>> days;
    GrowDayCursor growDays;
    for (const SpanRow& m : minutes) {
        put.reset()
            .bind(qint64(m.station))
            .bind(m.startS)
            .bind(m.light.readings)
            .bind(m.light.seconds)
            .bind(m.light.luxSeconds)
            .bind(m.light.min)
            .bind(m.light.max)
            .bind(m.light.saturatedSeconds);
        if (put.step() != SQLITE_DONE)
            return lastError();
        // Integer division cuts to the hour: 7385 / 3600 is 2, and 2 * 3600 is 7200.
        hours.insert({m.station, m.startS / 3600 * 3600});
        days.insert({m.station, growDays.of(clock, m.startS).date});
    }
    // Each coarser row the sum of its minutes, exactly.
    for (const auto& [station, start] : hours) {
        hour.reset().bind(start).bind(qint64(station)).bind(start).bind(start + 3600);
        if (hour.step() != SQLITE_DONE)
            return lastError();
    }
    for (const auto& [station, date] : days) {
        // The bounds come from the clock and not from midnight or a fixed 86400 seconds, and must
        // agree with the date the minutes were sorted under above. The date is kept as ISO text,
        // which sorts as the dates do.
        const GrowDay d = clock.day(date);
        day.reset()
            .bind(date.toString(Qt::ISODate))
            .bind(d.startS)
            .bind(d.lengthS())
            .bind(qint64(station))
            .bind(d.startS)
            .bind(d.endS);
        if (day.step() != SQLITE_DONE)
            return lastError();
    }
    return std::nullopt;
}

// A station at a time, each a range of its key: the oldest minutes of a station are the
// first of its range, so that a bounded step reads no more than it deletes. Every station
// with minutes has its days.
std::variant<qint64, QString> SqliteStore::forgetMinutesBefore(qint64 startS, qint64 most)
{
    Statement stations(db_, "SELECT DISTINCT station FROM days");
    // Deletes up to ?3 of the station's oldest minutes before ?2. With starts 0, 60, 120 and 180,
    // a ?2 of 180 and a ?3 of 2, the row at offset 2 is 120, so 0 and 60 go. With no row at that
    // offset coalesce gives ?2, and all before it go. The hours and days are not touched and keep
    // their sums.
    Statement forget(db_, "DELETE FROM minutes WHERE station = ?1 AND start < min(?2, coalesce("
                          "(SELECT start FROM minutes WHERE station = ?1 AND start < ?2 ORDER BY "
                          "start LIMIT 1 OFFSET ?3), ?2))");
    if (!stations.prepared() || !forget.prepared())
        return lastError();
    QList<qint64> all;
    int code = SQLITE_OK;
    while ((code = stations.step()) == SQLITE_ROW)
        all << stations.integer(0);
    if (code != SQLITE_DONE)
        return lastError();
    qint64 gone = 0;
    for (qint64 station : all) {
        // Leaves the loop once the limit is used up, so most - gone is above 0 at every bind. A
        // result equal to most may mean that there is more to forget, and the caller can come
        // again.
        if (gone >= most)
            break;
        forget.reset().bind(station).bind(startS).bind(most - gone);
        if (forget.step() != SQLITE_DONE)
            return lastError();
        // There is no transaction around the loop: each DELETE commits by itself, and a failure at
        // a later station leaves the earlier ones' minutes deleted.
        gone += sqlite3_changes(db_);
    }
    return gone;
}

// A month of minutes is a million and a half rows: read straight from SQLite, a row
// handed on as it is read.
std::optional<QString> SqliteStore::spans(Span span, const QList<int>& stations, qint64 fromS,
                                          qint64 toS,
                                          const std::function<void(const SpanRow&)>& each) const
{
    // The names of columns and table cannot be bound, so they are put into the text. The order
    // asked for is that of the primary key, in which the rows are stored.
    const QByteArray sql =
        QStringLiteral("SELECT station, start, %1 FROM %2 WHERE start >= ? AND start < ?%3 ORDER "
                       "BY station, start")
            .arg(spanColumns(), QLatin1String(span == Span::Minute ? "minutes" : "hours"),
                 stationsClause(stations))
            .toUtf8();
    Statement q(db_, sql);
    if (!q.prepared())
        return readFailure(q.code());
    q.bind(fromS).bind(toS);
    int code = SQLITE_OK;
    // Called while the statement is still open. Rows handed on before an error are not taken back,
    // so the caller has to heed the result before using what it gathered.
    while ((code = q.step()) == SQLITE_ROW)
        each(SpanRow{int(q.integer(0)), q.integer(1), exposureOf(q, 2)});
    if (code != SQLITE_DONE)
        return readFailure(code);
    return std::nullopt;
}

// Both ends are included, unlike the end of spans. The comparison is one of text, which works
// because an ISO date has year, month and day in that order and at fixed width.
StoreRows<DayRow> SqliteStore::days(const QList<int>& stations, const QDate& from,
                                    const QDate& to) const
{
    Statement q(db_, QStringLiteral("SELECT station, day, start, length, %1 FROM days WHERE day "
                                    ">= ? AND day <= ?%2 ORDER BY station, day")
                         .arg(spanColumns(), stationsClause(stations))
                         .toUtf8());
    StoreRows<DayRow> read;
    if (!q.prepared()) {
        read.failed = readFailure(q.code());
        return read;
    }
    q.bind(from.toString(Qt::ISODate)).bind(to.toString(Qt::ISODate));
    int code = SQLITE_OK;
    while ((code = q.step()) == SQLITE_ROW)
        read.rows << DayRow{int(q.integer(0)), QDate::fromString(q.text(1), Qt::ISODate),
                            q.integer(2), q.integer(3), exposureOf(q, 4)};
    if (code != SQLITE_DONE)
        read.failed = readFailure(code);
    return read;
}

// All the events go in or none do. SQLite gives each row its id, while the event's own id goes to
// uid.
std::optional<QString> SqliteStore::addEvents(const QList<EventRow>& events)
{
    // The return type is spelled out because the lambda returns both a QString and nullopt, from
    // which none can be deduced. The statement lives inside it, so it is finalized before the
    // COMMIT or ROLLBACK.
    return inTransaction([&]() -> std::optional<QString> {
        Statement q(db_, "INSERT INTO events (time, station, kind, state, value, bound, text, uid) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        if (!q.prepared())
            return lastError();
        for (const EventRow& e : events) {
            q.reset()
                .bind(e.ms)
                .bind(qint64(e.station))
                .bind(e.kind)
                .bind(e.to)
                .bind(e.value)
                .bind(e.limit)
                .bind(e.text)
                .bind(e.id);
            if (q.step() != SQLITE_DONE)
                return lastError();
        }
        return std::nullopt;
    });
}

std::optional<QString>
SqliteStore::inTransaction(const std::function<std::optional<QString>()>& body)
{
    // IMMEDIATE takes the write lock at the start, so a wait for another program's lock, up to
    // BusyMs, comes before body has done anything. SQLite refuses a BEGIN within a transaction, so
    // body may not call a method that comes here itself.
    if (run(db_, "BEGIN IMMEDIATE") != SQLITE_OK)
        return lastError();
    std::optional<QString> why = body();
    // A COMMIT that fails, as when the file is busy, can leave the transaction open; it goes on to
    // the ROLLBACK, or the next BEGIN would fail. The words are copied by then.
    if (!why && run(db_, "COMMIT") != SQLITE_OK)
        why = lastError();
    if (why)
        run(db_, "ROLLBACK");
    return why;
}

// Replaces the whole row of this zone and output, so the caller gives every field; nothing is kept
// from the old row.
std::optional<QString> SqliteStore::putOutput(const OutputRow& row)
{
    return inTransaction([&]() -> std::optional<QString> {
        Statement q(db_,
                    "INSERT OR REPLACE INTO outputs (zone, output, state, since, starts_day, "
                    "starts, hold_on, hold_until, hold_who) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        if (!q.prepared())
            return lastError();
        // Three states in one column: true is 1, false is 0 and unknown is NULL.
        const auto flag = [](std::optional<bool> b) {
            return b ? std::optional<qint64>(*b ? 1 : 0) : std::nullopt;
        };
        q.bind(row.zone)
            .bind(row.output)
            .bind(flag(row.on))
            .bind(row.sinceS)
            .bind(row.startsDay.toString(Qt::ISODate))
            .bind(qint64(row.starts))
            .bind(flag(row.holdOn))
            .bind(row.holdUntilS)
            .bind(row.holdWho);
        if (q.step() != SQLITE_DONE)
            return lastError();
        return std::nullopt;
    });
}

// Only a reader can meet a version below 3, as a writer's record is upgraded on opening. It gets
// no rows and no failure, where a SELECT would fail for want of the table.
StoreRows<OutputRow> SqliteStore::outputs() const
{
    if (version_ < 3)
        return {}; // a record of an earlier version knew no zones
    Statement q(db_, "SELECT zone, output, state, since, starts_day, starts, hold_on, hold_until, "
                     "hold_who FROM outputs ORDER BY zone, output");
    const auto flag = [&q](int column) -> std::optional<bool> {
        if (sqlite3_column_type(q.get(), column) == SQLITE_NULL)
            return std::nullopt;
        return q.integer(column) != 0;
    };
    return rowsOf<OutputRow>(
        q, [this](int code) { return readFailure(code); },
        [&flag](const Statement& q) {
            OutputRow row{q.text(0),
                          q.text(1),
                          flag(2),
                          q.integer(3),
                          QDate::fromString(q.text(4), Qt::ISODate),
                          int(q.integer(5)),
                          flag(6),
                          std::nullopt,
                          q.text(8)};
            // Read as an integer, since optional() gives a double; NULL leaves it nullopt, as set
            // above.
            if (sqlite3_column_type(q.get(), 7) != SQLITE_NULL)
                row.holdUntilS = q.integer(7);
            return row;
        });
}

std::optional<QString> SqliteStore::addOutputMinutes(const QList<OutputMinuteRow>& minutes)
{
    return inTransaction([&]() -> std::optional<QString> {
        // A NULL gain leaves the stored energy alone, and a stored NULL counts as 0 once there is
        // a gain: 1.5 and NULL give 1.5, NULL and 0.5 give 0.5, and two NULLs stay NULL rather
        // than turn into 0.
        Statement q(db_,
                    "INSERT INTO output_minutes (zone, output, start, on_seconds, starts, "
                    "energy_wh) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (zone, output, start) DO "
                    "UPDATE SET on_seconds = on_seconds + excluded.on_seconds, starts = starts "
                    "+ excluded.starts, energy_wh = CASE WHEN excluded.energy_wh IS NULL THEN "
                    "energy_wh ELSE coalesce(energy_wh, 0) + excluded.energy_wh END");
        if (!q.prepared())
            return lastError();
        for (const OutputMinuteRow& m : minutes) {
            q.reset()
                .bind(m.zone)
                .bind(m.output)
                .bind(m.startS)
                .bind(m.onSeconds)
                .bind(qint64(m.starts))
                .bind(m.energyWh);
            if (q.step() != SQLITE_DONE)
                return lastError();
        }
        return std::nullopt;
    });
}

StoreRows<OutputMinuteRow> SqliteStore::outputMinutes(qint64 fromS, qint64 toS) const
{
    if (version_ < 3)
        return {};
    // The end is excluded, so ranges that meet share no minute. zone and output come before start
    // in the key, so a range of start alone cannot be sought in it.
    Statement q(db_,
                "SELECT zone, output, start, on_seconds, starts, energy_wh FROM output_minutes "
                "WHERE start >= ? AND start < ? ORDER BY zone, output, start");
    if (q.prepared()) // rowsOf says why it is not
        q.bind(fromS).bind(toS);
    return rowsOf<OutputMinuteRow>(
        q, [this](int code) { return readFailure(code); },
        [](const Statement& q) {
            return OutputMinuteRow{q.text(0),    q.text(1),         q.integer(2),
                                   q.real(3, 0), int(q.integer(4)), q.optional(5)};
        });
}

std::optional<QString> SqliteStore::addZoneEvent(const ZoneEventRow& e)
{
    return inTransaction([&]() -> std::optional<QString> {
        // No id is given; SQLite assigns one, by which zoneEvents orders events of the same time.
        Statement q(db_, "INSERT INTO zone_events (time, zone, output, event, from_state, "
                         "to_state, reason) VALUES (?, ?, ?, ?, ?, ?, ?)");
        if (!q.prepared())
            return lastError();
        q.bind(e.ms).bind(e.zone).bind(e.output).bind(e.event).bind(e.from).bind(e.to).bind(
            e.reason);
        if (q.step() != SQLITE_DONE)
            return lastError();
        return std::nullopt;
    });
}

// Times are in milliseconds here, as in events, while the minutes and outputs count in seconds.
// The end is excluded.
StoreRows<ZoneEventRow> SqliteStore::zoneEvents(qint64 fromMs, qint64 toMs) const
{
    if (version_ < 3)
        return {};
    Statement q(db_, "SELECT time, zone, output, event, from_state, to_state, reason FROM "
                     "zone_events WHERE time >= ? AND time < ? ORDER BY time, id");
    if (q.prepared()) // rowsOf says why it is not
        q.bind(fromMs).bind(toMs);
    return rowsOf<ZoneEventRow>(
        q, [this](int code) { return readFailure(code); },
        [](const Statement& q) {
            return ZoneEventRow{q.integer(0), q.text(1), q.text(2), q.text(3),
                                q.text(4),    q.text(5), q.text(6)};
        });
}

StoreRows<EventRow> SqliteStore::events(const QList<int>& stations, qint64 fromMs,
                                        qint64 toMs) const
{
    // A record of the first version kept no ids.
    Statement q(db_, QStringLiteral("SELECT %1, time, station, kind, state, value, bound, text "
                                    "FROM events WHERE time >= ? AND time < ?%2 ORDER BY time, id")
                         .arg(QLatin1String(version_ >= 2 ? "coalesce(uid, '')" : "''"),
                              stationsClause(stations))
                         .toUtf8());
    StoreRows<EventRow> read;
    if (!q.prepared()) {
        read.failed = readFailure(q.code());
        return read;
    }
    q.bind(fromMs).bind(toMs);
    int code = SQLITE_OK;
    while ((code = q.step()) == SQLITE_ROW)
        read.rows << EventRow{q.text(0), q.integer(1),  int(q.integer(2)), q.text(3),
                              q.text(4), q.optional(5), q.optional(6),     q.text(7)};
    if (code != SQLITE_DONE)
        read.failed = readFailure(code);
    return read;
}
