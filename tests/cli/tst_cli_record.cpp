// The light record keeping true where a site would fool it: two watches given one file,
// a wall clock set forward under a running watch, a file the service may only read, a
// damaged file, another program's database; and the events' ids the same everywhere.

#include "support/clirun.h"
#include "support/damage.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QJsonArray>
#include <QTest>
#include <csignal>
#include <unistd.h>

// GCC says it one way, clang another.
#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef UNDER_ADDRESS_SANITIZER
#define UNDER_ADDRESS_SANITIZER 0
#endif

namespace {

// libfaketime, as Debian installs it for this machine's architecture.
QString libfaketime()
{
    for (const QString& dir : QDir("/usr/lib").entryList({"*-linux-gnu*"}, QDir::Dirs))
        if (QFile::exists("/usr/lib/" + dir + "/faketime/libfaketime.so.1"))
            return "/usr/lib/" + dir + "/faketime/libfaketime.so.1";
    return {};
}

// The seconds the record's minutes cover, over the days around now.
double secondsCovered(const QString& db)
{
    const QDate today = QDate::currentDate();
    const Run r = cli({"history", "--history", db, "--every", "minute", "--json", "--from",
                       today.addDays(-1).toString(Qt::ISODate), "--to", today.addDays(2).toString(Qt::ISODate)});
    double seconds = 0;
    for (const QJsonObject& row : r.json())
        seconds += row["seconds"].toDouble();
    return seconds;
}

// What a running process has printed on standard output, line by line.
struct Lines {
    explicit Lines(QProcess& p) : process(p) {}
    int count()
    {
        text += QString::fromUtf8(process.readAllStandardOutput());
        return int(text.count(u'\n'));
    }
    QProcess& process;
    QString text;
};

// A record a watch wrote, of a few readings.
QString aRecord(const QTemporaryDir& dir)
{
    SimProcess sim({"--lux", "800"});
    const QString db = dir.filePath("light.db");
    const Run r = cli({"watch", "--port", sim.link(), "--count", "3", "--interval", "100", "--history", db});
    return r.exitCode == 0 ? db : QString();
}

// The command line as user nobody where the tests run as root, who may write anything.
Run asAnotherUser(const QStringList& args)
{
    if (geteuid() != 0)
        return cli(args);
    QProcess p;
    p.start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", QH74T20_CLI} + args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

class TestCliRecord : public QObject {
    Q_OBJECT
private slots:
    // Two watches on two buses given one file: the second is refused at its start, naming
    // the file and the watch that holds it, and the first goes on; history reads on
    // beside it; killed with -9, the first leaves a file the next watch takes.
    void oneWriterARecord()
    {
        SimProcess one({"--lux", "1000"});
        SimProcess two({"--lux", "50000"});
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        Watch first({"--port", one.link(), "--interval", "100", "--json", "--history", db});
        Lines out(first.process);
        QTRY_VERIFY_WITH_TIMEOUT(out.count() >= 3, 10000);
        const Run second = cli({"watch", "--port", two.link(), "--interval", "100", "--history", db});
        QCOMPARE(second.exitCode, 1);
        const QString holder = QStringLiteral("the watch of %1, pid %2").arg(one.link()).arg(first.process.processId());
        QVERIFY2(second.err.contains(QStringLiteral("the light record %1 is written by another: %2").arg(db, holder)),
                 qPrintable(second.err));
        QVERIFY(second.out.isEmpty());
        QCOMPARE(cli({"history", "--history", db}).exitCode, 0);
        QCOMPARE(first.process.state(), QProcess::Running);
        ::kill(first.process.processId(), SIGKILL);
        QVERIFY(first.process.waitForFinished(5000));
        Watch next({"--port", two.link(), "--interval", "100", "--json", "--history", db});
        Lines nextOut(next.process);
        QTRY_VERIFY_WITH_TIMEOUT(nextOut.count() >= 3, 10000);
        const QString err = next.interrupt();
        QVERIFY2(next.process.exitCode() == 0 && !err.contains("written by another"), qPrintable(err));
        // Each minute is one bus's light (100 lux or 5000), never a blend of both.
        const Run rows = cli({"history", "--history", db, "--every", "minute", "--json"});
        QVERIFY(rows.json().size() >= 1);
        for (const QJsonObject& row : rows.json())
            for (const char* key : {"min", "max", "mean"})
                QVERIFY2(row[key].toDouble() == 100 || row[key].toDouble() == 5000,
                         qPrintable(QJsonDocument(row).toJson()));
    }

    // A record the service's user may only read: the watch does not start, and says what
    // is true; history reads it all the same, as any user who may read the file.
    void aRecordThatIsReadOnly()
    {
        QTemporaryDir dir;
        const QString db = aRecord(dir);
        QVERIFY(!db.isEmpty());
        QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        if (geteuid() != 0)
            QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                              QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QString user = geteuid() == 0 ? QStringLiteral("nobody") : QString::fromLocal8Bit(qgetenv("USER"));
        const Run watch = asAnotherUser({"watch", "--port", QStringLiteral("listen://127.0.0.1:%1").arg(freePort()),
                                         "--history", db});
        QCOMPARE(watch.exitCode, 1);
        QVERIFY2(watch.err.contains(QStringLiteral("the light record %1 is read-only for user").arg(db)) &&
                     !watch.err.contains("attempt to write"),
                 qPrintable(watch.err));
        const Run history = asAnotherUser({"history", "--history", db, "--every", "minute", "--json"});
        QVERIFY2(history.exitCode == 0 && !history.json().isEmpty(), qPrintable(history.err));
        QVERIFY(!user.isEmpty());
    }

    // A damaged record: history says so in SQLite's words and exits 1 with no table, and
    // the watch does not start on it.
    void aDamagedRecord()
    {
        QTemporaryDir dir;
        const QString db = aRecord(dir);
        QVERIFY(!db.isEmpty());
        QVERIFY(damageAfterTheFirstPage(db));
        for (const QString every : {"minute", "hour", "day"}) {
            const Run r = cli({"history", "--history", db, "--every", every});
            QVERIFY2(r.exitCode == 1 && r.out.isEmpty() && r.err.contains("is damaged: database disk image is malformed"),
                     qPrintable(every + ": " + r.err + r.out));
        }
        SimProcess sim({"--lux", "800"});
        const Run watch = cli({"watch", "--port", sim.link(), "--count", "1", "--history", db});
        QVERIFY2(watch.exitCode == 1 && watch.err.contains("is damaged"), qPrintable(watch.err));
    }

    // Another program's database given as the record: refused by both, left byte for
    // byte (no journal mode switched), with nothing left beside it.
    void anotherProgramsDatabase()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath("other.db");
        QCOMPARE(QProcess::execute("python3", {"-c", "import sqlite3, sys\n"
                                                     "c = sqlite3.connect(sys.argv[1])\n"
                                                     "c.execute('CREATE TABLE t (x)')\n"
                                                     "c.execute('INSERT INTO t VALUES (1)')\n"
                                                     "c.commit()\n",
                                               db}),
                 0);
        const QByteArray before = bytesOf(db);
        SimProcess sim({"--lux", "800"});
        QCOMPARE(cli({"watch", "--port", sim.link(), "--count", "1", "--history", db}).exitCode, 1);
        QCOMPARE(cli({"history", "--history", db}).exitCode, 1);
        QCOMPARE(bytesOf(db), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"other.db"});
    }

    // An event has one id in the JSON output, the journal and the record.
    void anEventsIdEverywhere()
    {
        SimProcess sim({"--lux", "800"});
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        const Run r = cli({"watch", "--port", sim.link(), "--count", "3", "--interval", "100", "--json", "--alarm",
                           "high=50", "--history", db});
        QCOMPARE(r.exitCode, 0);
        QString id;
        for (const QJsonObject& line : r.json())
            if (line.contains("event"))
                id = line["id"].toString();
        QVERIFY2(!id.isEmpty(), qPrintable(r.out));
        QVERIFY2(r.err.contains("watch: station 1: high, off-normal at 80 lux (limit 50); id " + id), qPrintable(r.err));
        const QList<QJsonObject> events = cli({"history", "--history", db, "--events", "--json"}).json();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first()["id"].toString(), id);
        QVERIFY(cli({"history", "--history", db, "--events"}).out.contains(id));
    }

    // Whatever the file holds, history's JSON is JSON: a control character in a text of
    // the record (another program's hand, an old version) is escaped.
    void controlCharactersEscaped()
    {
        QTemporaryDir dir;
        const QString db = aRecord(dir);
        QVERIFY(!db.isEmpty());
        QCOMPARE(QProcess::execute("python3", {"-c", "import sqlite3, sys\n"
                                                     "c = sqlite3.connect(sys.argv[1])\n"
                                                     "c.execute(\"INSERT INTO events (time, station, kind, state, text, uid) "
                                                     "VALUES (1, 1, 'hi\\x01gh\\n', 'fault', 't', 'x\\ty')\")\n"
                                                     "c.commit()\n",
                                               db}),
                 0);
        const Run r = cli({"history", "--history", db, "--events", "--json", "--from", "1970-01-01"});
        QCOMPARE(r.exitCode, 0);
        QJsonParseError error;
        const QJsonObject row = QJsonDocument::fromJson(r.out.trimmed().toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(r.out));
        QCOMPARE(row["event"].toString(), QString("hi\u0001gh\n"));
        QCOMPARE(row["id"].toString(), QString("x\ty"));
    }

    // The wall clock set three hours forward under a watch at 60 000 lux: the record
    // covers no more seconds than the watch ran, the step is said once, and the hours it
    // skipped are no time the register stood still.
    void aClockSetForwardAddsNoLight()
    {
#if UNDER_ADDRESS_SANITIZER
        // Both interpose on the process's start: under AddressSanitizer, libfaketime failed
        // to start in the watch on every try of a loaded 2-core run. The normal build's
        // pass runs it.
        QSKIP("libfaketime does not start beside AddressSanitizer");
#endif
        const QString preload = libfaketime();
        QVERIFY2(!preload.isEmpty(), "libfaketime is not installed");
        SimProcess sim({"--lux", "60000"});
        QTemporaryDir dir;
        const QString offset = writeFile(dir, "offset", "+0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", preload);
        env.insert("FAKETIME_TIMESTAMP_FILE", offset);
        // The file read again each second rather than at every question of the time:
        // far fewer reads inside libfaketime, which a busy machine slows.
        env.insert("FAKETIME_CACHE_DURATION", "1");
        env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        // libfaketime itself was once seen to fail its start in the watch ("Unexpected
        // recursive calls to clock_gettime() without proper initialization"), which then
        // printed nothing: that, and only that, is tried once more, and said.
        QString db;
        QElapsedTimer ran;
        std::unique_ptr<Watch> w;
        std::unique_ptr<Lines> out;
        for (int attempt = 1;; ++attempt) {
            db = dir.filePath(QStringLiteral("light%1.db").arg(attempt));
            ran.start();
            w = std::make_unique<Watch>(QStringList{"--port", sim.link(), "--interval", "200", "--json", "--history", db}, env);
            out = std::make_unique<Lines>(w->process);
            if (QTest::qWaitFor([&] { return out->count() >= 5; }, 15000))
                break;
            const QString said = out->text + w->errorSoFar();
            QVERIFY2(attempt == 1 && said.contains("libfaketime:"), qPrintable(said));
            qWarning("libfaketime did not start in the watch; tried again: %s", qPrintable(said));
        }
        writeFile(dir, "offset", "+3h\n");
        // Seen within the second libfaketime reads its file again.
        QTRY_VERIFY2_WITH_TIMEOUT(w->errorSoFar().contains("the wall clock stepped forward"),
                                  qPrintable(out->text + w->errorSoFar()), 10000);
        const int before = out->count();
        QTRY_VERIFY2_WITH_TIMEOUT(out->count() >= before + 5, qPrintable(out->text + w->errorSoFar()), 20000);
        const QString err = w->interrupt();
        const double ranS = ran.elapsed() / 1000.0;
        QCOMPARE(w->process.exitCode(), 0);
        QVERIFY2(err.count("the wall clock stepped forward by 3 h 0 min 0 s") == 1, qPrintable(err));
        QVERIFY2(!err.contains("frozen"), qPrintable(err));
        const double covered = secondsCovered(db);
        // A reading holds until the next, so the last may hold a little past the stop.
        QVERIFY2(covered > 1 && covered <= ranS + 0.5, qPrintable(QStringLiteral("%1 s covered in %2 s").arg(covered).arg(ranS)));
    }
};

QTEST_GUILESS_MAIN(TestCliRecord)
#include "tst_cli_record.moc"
