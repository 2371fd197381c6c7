// The light record's file as other programs and users leave it: held by another writer,
// locked by another program, read-only for this user, damaged, another program's, of a
// later version or of the first; for reads and for writes.

#include "store/sqlitestore.h"
#include "support/damage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Opened = std::variant<std::unique_ptr<SqliteStore>, QString>;

QString refusal(const Opened& opened)
{
    return std::holds_alternative<QString>(opened) ? std::get<QString>(opened) : QString();
}

std::unique_ptr<SqliteStore> take(Opened opened)
{
    if (auto* why = std::get_if<QString>(&opened))
        qWarning("%s", qPrintable(*why));
    return std::holds_alternative<QString>(opened) ? nullptr
                                                   : std::move(std::get<std::unique_ptr<SqliteStore>>(opened));
}

// SQL on a file of the test's own, through SQLite itself.
void sql(const QString& path, const char* statements)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    char* error = nullptr;
    const int code = sqlite3_exec(db, statements, nullptr, nullptr, &error);
    QVERIFY2(code == SQLITE_OK, error);
    sqlite3_close(db);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A record of some thousands of minutes, more pages than the first.
QString aRecord(const QTemporaryDir& dir, const QString& name = "light.db")
{
    const QString path = dir.filePath(name);
    auto store = take(SqliteStore::open(path, SqliteStore::Access::Write, "the test"));
    QList<SpanRow> minutes;
    for (int station = 1; station <= 5; ++station)
        for (qint64 m = 0; m < 1000; ++m)
            minutes << SpanRow{station, 1'780'000'000 + m * 60, Exposure{1, 60, 60'000, 1000, 1000}};
    if (!store || store->addMinutes(minutes, DayClock()) ||
        store->addEvents({EventRow{"run-1", 1'780'000'000'000, 1, "high", "off-normal", 900, 800, "station 1"}}))
        return {};
    return path;
}

StoreRows<SpanRow> minutesOf(const SqliteStore& store)
{
    return store.minutes({}, 0, std::numeric_limits<qint64>::max() / 2);
}

} // namespace

class TestSqliteStore : public QObject {
    Q_OBJECT
private slots:
    // One writer a file: a second is told who holds it; readers are never refused; once
    // the writer goes, the next may write.
    void oneWriterAFile()
    {
        QTemporaryDir dir;
        const QString path = aRecord(dir);
        QVERIFY(!path.isEmpty());
        auto writer = take(SqliteStore::open(path, SqliteStore::Access::Write, "the watch of /dev/ttyUSB0, pid 4242"));
        QVERIFY(writer);
        const QString refused = refusal(SqliteStore::open(path, SqliteStore::Access::Write, "another"));
        QVERIFY2(refused.contains(path) && refused.contains("the watch of /dev/ttyUSB0, pid 4242") &&
                     refused.contains("one writer"),
                 qPrintable(refused));
        auto reader = take(SqliteStore::open(path, SqliteStore::Access::Read));
        QVERIFY(reader);
        QCOMPARE(minutesOf(*reader).rows.size(), 5000);
        writer.reset();
        QVERIFY(take(SqliteStore::open(path, SqliteStore::Access::Write, "the next")));
    }

    // A file that is no light record of ours is refused for reading and writing alike,
    // and left byte for byte: no WAL switched on, no lock beside it.
    void othersFilesLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("make");
        QTest::addColumn<QString>("said");
        QTest::newRow("another program's database")
            << QByteArray("CREATE TABLE t (x); INSERT INTO t VALUES (1);") << "no light record of ours";
        QTest::newRow("ours in name only") << QByteArray("PRAGMA user_version = 1; CREATE TABLE minutes (x);")
                                           << "no light record of ours";
        QTest::newRow("a later version") << QByteArray("PRAGMA user_version = 9; CREATE TABLE t (x);")
                                         << "of a later version (9)";
        QTest::newRow("a text file") << QByteArray() << "is no light record";
    }
    void othersFilesLeftAlone()
    {
        QFETCH(QByteArray, make);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString path = dir.filePath("other.db");
        if (make.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("time,station\n").repeated(400));
        } else {
            sql(path, make.constData());
        }
        const QByteArray before = bytesOf(path);
        for (auto access : {SqliteStore::Access::Read, SqliteStore::Access::Write}) {
            const QString refused = refusal(SqliteStore::open(path, access, "the test"));
            QVERIFY2(refused.contains(said), qPrintable(refused));
        }
        QCOMPARE(bytesOf(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"other.db"});
    }

    // A damaged file: every read says so in SQLite's words, and so does a write; nothing
    // pretends to be the whole record.
    void aDamagedRecordSaysSo()
    {
        QTemporaryDir dir;
        const QString path = aRecord(dir);
        QVERIFY(!path.isEmpty());
        QVERIFY(damageAfterTheFirstPage(path));
        auto store = take(SqliteStore::open(path, SqliteStore::Access::Read));
        QVERIFY(store);
        const StoreRows<SpanRow> minutes = minutesOf(*store);
        QVERIFY2(minutes.failed && minutes.failed->contains("is damaged: database disk image is malformed"),
                 qPrintable(minutes.failed.value_or("read")));
        QVERIFY(store->days({}, QDate(2000, 1, 1), QDate(2100, 1, 1)).failed);
        QVERIFY(store->events({}, 0, std::numeric_limits<qint64>::max()).failed);
        store.reset();
        auto writer = take(SqliteStore::open(path, SqliteStore::Access::Write, "the test"));
        QVERIFY(writer);
        const auto wrote = writer->addMinutes({SpanRow{1, 1'780'000'000, Exposure{1, 60, 60, 1, 1}}}, DayClock());
        QVERIFY2(wrote && wrote->contains("malformed"), qPrintable(wrote.value_or("written")));
    }

    // Another program holds the file locked: reads go on (WAL), a write says it is locked
    // within the store's bound instead of waiting on.
    void lockedByAnotherProgram()
    {
        QTemporaryDir dir;
        const QString path = aRecord(dir);
        QVERIFY(!path.isEmpty());
        auto store = take(SqliteStore::open(path, SqliteStore::Access::Write, "the test"));
        QVERIFY(store);
        sqlite3* other = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
        QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        QCOMPARE(minutesOf(*store).rows.size(), 5000);
        QVERIFY(!minutesOf(*store).failed);
        const auto wrote = store->addMinutes({SpanRow{1, 1'790'000'000, Exposure{1, 60, 60, 1, 1}}}, DayClock());
        QCOMPARE(wrote.value_or(QString()), QString("database is locked"));
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        QVERIFY(!store->addMinutes({SpanRow{1, 1'790'000'000, Exposure{1, 60, 60, 1, 1}}}, DayClock()));
    }

    // A file this user may only read: refused for writing with the user's name, read as
    // it is, even from a folder the user may not write and with no writer about.
    void readOnlyForThisUser()
    {
        QTemporaryDir dir;
        const QString path = aRecord(dir);
        QVERIFY(!path.isEmpty());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::ExeOther);
        // Root may write anything: the user is another one, in a child.
        const pid_t child = fork();
        if (child == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(10);
            const QString refused = refusal(SqliteStore::open(path, SqliteStore::Access::Write, "the test"));
            if (!refused.contains(QStringLiteral("the light record %1 is read-only for user").arg(path)))
                _exit(11);
            auto reader = take(SqliteStore::open(path, SqliteStore::Access::Read));
            if (!reader)
                _exit(12);
            const StoreRows<SpanRow> minutes = minutesOf(*reader);
            if (minutes.failed || minutes.rows.size() != 5000)
                _exit(13);
            const StoreRows<EventRow> events = reader->events({}, 0, std::numeric_limits<qint64>::max());
            _exit(events.rows.size() == 1 && events.rows.first().id == "run-1" ? 0 : 14);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // A record of the first version, whose events had no ids: read as it is, and made the
    // current version by its first writer, its rows kept.
    void aRecordOfTheFirstVersion()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("old.db");
        sql(path, "CREATE TABLE minutes (station INTEGER NOT NULL, start INTEGER NOT NULL, readings INTEGER NOT NULL, "
                  "seconds REAL NOT NULL, lux_seconds REAL NOT NULL, min REAL, max REAL, PRIMARY KEY (station, start)) "
                  "WITHOUT ROWID;"
                  "CREATE TABLE hours (station INTEGER NOT NULL, start INTEGER NOT NULL, readings INTEGER NOT NULL, "
                  "seconds REAL NOT NULL, lux_seconds REAL NOT NULL, min REAL, max REAL, PRIMARY KEY (station, start)) "
                  "WITHOUT ROWID;"
                  "CREATE TABLE days (station INTEGER NOT NULL, day TEXT NOT NULL, start INTEGER NOT NULL, length "
                  "INTEGER NOT NULL, readings INTEGER NOT NULL, seconds REAL NOT NULL, lux_seconds REAL NOT NULL, min "
                  "REAL, max REAL, PRIMARY KEY (station, day)) WITHOUT ROWID;"
                  "CREATE TABLE events (id INTEGER PRIMARY KEY, time INTEGER NOT NULL, station INTEGER NOT NULL, kind "
                  "TEXT NOT NULL, state TEXT NOT NULL, value REAL, bound REAL, text TEXT NOT NULL);"
                  "INSERT INTO events (time, station, kind, state, text) VALUES (5, 1, 'away', 'fault', 'station 1');"
                  "INSERT INTO minutes VALUES (1, 60, 2, 60, 6000, 100, 100);"
                  "INSERT INTO hours VALUES (1, 0, 2, 60, 6000, 100, 100);"
                  "PRAGMA user_version = 1;");
        {
            auto reader = take(SqliteStore::open(path, SqliteStore::Access::Read));
            QVERIFY(reader);
            const StoreRows<EventRow> events = reader->events({}, 0, 10);
            QCOMPARE(events.rows.size(), 1);
            QCOMPARE(events.rows.first().id, QString());
            const StoreRows<SpanRow> minutes = minutesOf(*reader);
            QVERIFY(!minutes.failed);
            QCOMPARE(minutes.rows.size(), 1);
            QCOMPARE(minutes.rows.first().light.luxSeconds, 6000.0);
        }
        auto writer = take(SqliteStore::open(path, SqliteStore::Access::Write, "the test"));
        QVERIFY(writer);
        QVERIFY(!writer->addEvents({EventRow{"run-7", 6, 1, "away", "normal", {}, {}, "station 1"}}));
        const StoreRows<EventRow> events = writer->events({}, 0, 10);
        QCOMPARE(events.rows.size(), 2);
        QCOMPARE(events.rows.last().id, QString("run-7"));
        // A minute gained where one was: the hour rolled up with what was there, and the
        // seconds at the maximum kept from now on.
        Exposure saturated{1, 30, 3000, 100, 100};
        saturated.saturatedSeconds = 30;
        QVERIFY(!writer->addMinutes({SpanRow{1, 60, saturated}}, DayClock()));
        const StoreRows<SpanRow> hours = writer->hours({1}, 0, 3600);
        QCOMPARE(hours.rows.size(), 1);
        QCOMPARE(hours.rows.first().light.luxSeconds, 9000.0);
        QCOMPARE(hours.rows.first().light.saturatedSeconds, 30.0);
        // Read before the upgrade it knew no zones; after it, an output's row is kept.
        QVERIFY(!writer->outputs().failed);
        QVERIFY(writer->outputs().rows.isEmpty());
        QVERIFY(!writer->putOutput(OutputRow{"bench-1", "lamps", true, 100, QDate(2026, 6, 1), 2, {}, {}, {}}));
        QCOMPARE(writer->outputs().rows.size(), 1);
    }

    // What an output remembers, a row a zone's output, in place of what it had: read
    // again after the writer is gone, as a watch started anew reads it.
    void outputsRemembered()
    {
        QTemporaryDir dir;
        const QString path = aRecord(dir);
        const OutputRow held{"bench-1", "lamps", false, 1'780'000'000, QDate(2026, 6, 1), 3, true, 1'780'003'600, "api"};
        const OutputRow unknown{"bench-1", "shade", std::nullopt, 1'780'000'100, QDate(), 0, {}, {}, {}};
        {
            auto writer = take(SqliteStore::open(path, SqliteStore::Access::Write, "the test"));
            QVERIFY(!writer->putOutput(OutputRow{"bench-1", "lamps", true, 5, QDate(2026, 5, 31), 1, {}, {}, {}}));
            QVERIFY(!writer->putOutput(held));
            QVERIFY(!writer->putOutput(unknown));
        }
        auto reader = take(SqliteStore::open(path, SqliteStore::Access::Read));
        const StoreRows<OutputRow> rows = reader->outputs();
        QVERIFY(!rows.failed);
        QCOMPARE(rows.rows, QList<OutputRow>({held, unknown}));

        // A minute written twice (a watch's end, then its next start) is the sum of both.
        auto writer = take(SqliteStore::open(path, SqliteStore::Access::Write, "the test"));
        QVERIFY(!writer->addOutputMinutes({{"bench-1", "lamps", 60, 20, 1, std::nullopt}, {"bench-1", "lamps", 120, 60, 0, 10}}));
        QVERIFY(!writer->addOutputMinutes({{"bench-1", "lamps", 60, 30, 0, 5}}));
        QCOMPARE(writer->outputMinutes(0, 180).rows,
                 QList<OutputMinuteRow>({{"bench-1", "lamps", 60, 50, 1, 5}, {"bench-1", "lamps", 120, 60, 0, 10}}));
        QCOMPARE(writer->outputMinutes(100, 180).rows.size(), 1);
        const ZoneEventRow event{5000, "bench-1", "lamps", "switched", "off", "on", "mean 1 klx over 10 min, below 2 klx"};
        QVERIFY(!writer->addZoneEvent(event));
        QCOMPARE(writer->zoneEvents(0, 10'000).rows, QList<ZoneEventRow>({event}));
        QVERIFY(writer->zoneEvents(6000, 10'000).rows.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSqliteStore)
#include "tst_sqlitestore.moc"
