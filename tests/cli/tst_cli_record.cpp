// The light record keeping true where a site would fool it: a wall clock set forward
// under a running watch.

#include "support/clirun.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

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

} // namespace

class TestCliRecord : public QObject {
    Q_OBJECT
private slots:
    // The wall clock set three hours forward under a watch at 60 000 lux: the record
    // covers no more seconds than the watch ran, the step is said once, and the hours it
    // skipped are no time the register stood still.
    void aClockSetForwardAddsNoLight()
    {
        const QString preload = libfaketime();
        QVERIFY2(!preload.isEmpty(), "libfaketime is not installed");
        SimProcess sim({"--lux", "60000"});
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        const QString offset = writeFile(dir, "offset", "+0\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", preload);
        env.insert("FAKETIME_TIMESTAMP_FILE", offset);
        env.insert("FAKETIME_NO_CACHE", "1");
        env.insert("FAKETIME_DONT_FAKE_MONOTONIC", "1");
        QElapsedTimer ran;
        ran.start();
        Watch w({"--port", sim.link(), "--interval", "200", "--json", "--history", db}, env);
        Lines out(w.process);
        QTRY_VERIFY_WITH_TIMEOUT(out.count() >= 5, 10000);
        writeFile(dir, "offset", "+3h\n");
        const int before = out.count();
        QTRY_VERIFY_WITH_TIMEOUT(out.count() >= before + 5, 10000);
        const QString err = w.interrupt();
        const double ranS = ran.elapsed() / 1000.0;
        QCOMPARE(w.process.exitCode(), 0);
        QVERIFY2(err.count("the wall clock stepped forward by 3 h 0 min 0 s") == 1, qPrintable(err));
        QVERIFY2(!err.contains("frozen"), qPrintable(err));
        const double covered = secondsCovered(db);
        QVERIFY2(covered > 1 && covered <= ranS, qPrintable(QStringLiteral("%1 s covered in %2 s").arg(covered).arg(ranS)));
    }
};

QTEST_GUILESS_MAIN(TestCliRecord)
#include "tst_cli_record.moc"
