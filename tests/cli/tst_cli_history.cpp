// The site's light record as a grower and a site meet it: the daily light integral of a
// known day imported from the CSV logs, for each light source; the minutes a watch
// writes against its own CSV log; today's sum across a restart; a store another program
// holds locked while the readings flow on; files that are no record refused at the
// start; the broker and Home Assistant told; the status page's charts in a real browser.

#include "support/broker.h"
#include "support/clirun.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>
#include <csignal>
#include <cmath>
#include <map>

namespace {

const QString Header = QStringLiteral(
    "time,station,start,illuminance_raw,output_current,range_coefficient,offset,unused,da_min,"
    "da_max,display_min,display_max,decimal_point,illuminance\n");

// A watch's daily CSV logs: a reading of each station every stepS seconds from `from` to
// `to` (exclusive), its illuminance what light gives at that time; nothing where it
// gives nothing.
void writeLogs(const QString& folder, const QDateTime& from, const QDateTime& to, int stepS,
               const QList<int>& stations, const std::function<std::optional<double>(const QDateTime&)>& light)
{
    QDir().mkpath(folder);
    std::map<QString, QByteArray> files;
    for (QDateTime t = from; t < to; t = t.addSecs(stepS)) {
        const auto lux = light(t);
        if (!lux)
            continue;
        QByteArray& file = files[QStringLiteral("%1/qh74t20-%2.csv").arg(folder, t.date().toString(QStringLiteral("yyyyMMdd")))];
        if (file.isEmpty())
            file = Header.toUtf8();
        for (int station : stations)
            file += QStringLiteral("%1,%2,0,%3,0,1,0,0,0,0,0,0,1,%4\n")
                        .arg(t.toString(Qt::ISODateWithMs))
                        .arg(station)
                        .arg(qRound(*lux * 10))
                        .arg(*lux, 0, 'f', 1)
                        .toUtf8();
    }
    for (const auto& [name, text] : files) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
        // Another day's file may have started it.
        f.write(f.size() > 0 ? text.mid(Header.size()) : text);
    }
}

QList<QJsonObject> rows(const QStringList& args)
{
    const Run r = cli(QStringList{"history"} + args + QStringList{"--json"});
    if (r.exitCode != 0)
        qWarning("history: %s", qPrintable(r.err));
    return r.json();
}

// A day's row of history --every day.
QJsonObject dayRow(const QString& db, const QDate& day, const QStringList& more = {})
{
    for (const QJsonObject& row :
         rows(QStringList{"--history", db, "--from", day.toString(Qt::ISODate), "--to", day.toString(Qt::ISODate)} + more))
        if (row["day"].toString() == day.toString(Qt::ISODate))
            return row;
    return {};
}

QString fourFigures(double v)
{
    return QString::number(v, 'g', 4);
}

QJsonObject stationRow(int port, int station)
{
    const QJsonObject all =
        QJsonDocument::fromJson(httpGet(QStringLiteral("http://127.0.0.1:%1/api/stations").arg(port)).toUtf8()).object();
    for (const QJsonValue row : all["stations"].toArray())
        if (row.toObject()["station"].toInt() == station)
            return row.toObject();
    return {};
}

// A grow day that started twelve hours ago: a test near midnight stays in one day.
QString dayStartHalfADayAgo()
{
    return QDateTime::currentDateTime().addSecs(-12 * 3600).time().toString(QStringLiteral("HH:mm"));
}

} // namespace

class TestCliHistory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("TZ", "Asia/Shanghai"); }

    // A known day: 25 000 lux from 06:00 to 18:00, dark otherwise, a reading every ten
    // seconds, the next day's first at midnight: 300 000 lux-hours, and each source's
    // DLI to four figures. Imported twice, the same.
    void dliOfAKnownDay_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<double>("dli");
        QTest::newRow("sun") << "sun" << 19.98;
        QTest::newRow("fluorescent") << "fluorescent" << 14.58;
        QTest::newRow("hps") << "hps" << 13.176;
        QTest::newRow("metal-halide") << "metal-halide" << 15.228;
        QTest::newRow("cmh-4200") << "cmh-4200" << 16.632;
        QTest::newRow("cmh-3100") << "cmh-3100" << 18.36;
        QTest::newRow("an LED measured at 0.0160") << "0.0160" << 17.28;
    }

    void dliOfAKnownDay()
    {
        QFETCH(QString, source);
        QFETCH(double, dli);
        QTemporaryDir dir;
        const QString logs = dir.filePath("logs");
        const QString db = dir.filePath("light.db");
        const QDate day(2026, 6, 1);
        writeLogs(logs, QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0, 1)), 10, {3},
                  [](const QDateTime& t) {
                      return t.time() >= QTime(6, 0) && t.time() < QTime(18, 0) ? 25'000.0 : 0.0;
                  });
        for (int twice = 0; twice < 2; ++twice) {
            const Run r = cli({"history", "--history", db, "--import", logs});
            QVERIFY2(r.exitCode == 0 && r.err.contains("8641 readings of 1 stations"), qPrintable(r.err));
            const QJsonObject row = dayRow(db, day, {"--light-source", "3:" + source, "--dli-target", "3:15"});
            QCOMPARE(row["lux_hours"].toDouble(), 300'000.0);
            QCOMPARE(fourFigures(row["dli"].toDouble()), fourFigures(dli));
            QCOMPARE(row["coverage"].toDouble(), 1.0);
            QCOMPARE(row["partial"].toBool(), false);
            QCOMPARE(row["source"].toString(), source);
            QCOMPARE(fourFigures(row["shortfall"].toDouble()), fourFigures(std::max(0.0, 15 - dli)));
        }
    }

    // Readings over part of a day: its coverage, marked partial, never scaled up. A grow
    // day from 06:00, or 06:30, asked of a record rolled up from midnight, takes the hours
    // before it into the day before.
    void aPartialDayAndADayStart()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath("logs");
        const QString db = dir.filePath("light.db");
        const QDate day(2026, 6, 2);
        writeLogs(logs, QDateTime(day, QTime(8, 0)), QDateTime(day, QTime(14, 0, 1)), 30, {1},
                  [](const QDateTime&) { return 10'000.0; });
        QCOMPARE(cli({"history", "--history", db, "--import", logs, "--history-keep-days", "36500"}).exitCode, 0);
        QJsonObject row = dayRow(db, day);
        QCOMPARE(row["coverage"].toDouble(), 0.25);
        QCOMPARE(row["partial"].toBool(), true);
        QCOMPARE(row["lux_hours"].toDouble(), 60'000.0);
        QCOMPARE(fourFigures(row["dli"].toDouble()), fourFigures(60'000 * 3600 * 0.0185 / 1e6));
        // Its minutes in local time, in a zone half an hour off the hours too.
        const QStringList minutes = {"--history", db, "--every", "minute", "--from", "2026-06-01", "--to", "2026-06-02"};
        QCOMPARE(rows(minutes).value(0)["start"].toString(), QString("2026-06-02T08:00:00.000+08:00"));
        qputenv("TZ", "Asia/Kolkata");
        const QList<QJsonObject> kolkata = rows(minutes);
        qputenv("TZ", "Asia/Shanghai");
        QCOMPARE(kolkata.value(0)["start"].toString(), QString("2026-06-02T05:30:00.000+05:30"));
        QCOMPARE(kolkata.value(45)["start"].toString(), QString("2026-06-02T06:15:00.000+05:30"));

        writeLogs(logs, QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(8, 0)), 30, {1},
                  [](const QDateTime&) { return 100.0; });
        QCOMPARE(cli({"history", "--history", db, "--import", logs, "--history-keep-days", "36500"}).exitCode, 0);
        QCOMPARE(dayRow(db, day)["lux_hours"].toDouble(), 800.0 + 60'000.0);
        row = dayRow(db, day.addDays(-1), {"--day-start", "06:00"});
        QCOMPARE(row["lux_hours"].toDouble(), 600.0); // 00:00 to 06:00 at 100 lux
        QCOMPARE(row["coverage"].toDouble(), 0.25);
        QCOMPARE(dayRow(db, day, {"--day-start", "06:00"})["lux_hours"].toDouble(), 200.0 + 60'000.0);
        QCOMPARE(dayRow(db, day.addDays(-1), {"--day-start", "06:30"})["lux_hours"].toDouble(), 650.0);
    }

    // Where the clocks go back, an hour of local time comes twice: each minute is told by
    // its own offset, an hour's text never taken for the other's.
    void minutesWhereTheClocksGoBack()
    {
        QTemporaryDir dir;
        const QString logs = dir.filePath("logs");
        const QString db = dir.filePath("light.db");
        const QDateTime from(QDate(2026, 10, 24), QTime(23, 0), Qt::UTC);
        writeLogs(logs, from, from.addSecs(3 * 3600), 30, {1, 2}, [](const QDateTime&) { return 500.0; });
        QCOMPARE(cli({"history", "--history", db, "--import", logs, "--history-keep-days", "36500"}).exitCode, 0);
        qputenv("TZ", "Europe/Berlin");
        const QList<QJsonObject> minutes =
            rows({"--history", db, "--every", "minute", "--from", "2026-10-25", "--to", "2026-10-25"});
        const QList<QJsonObject> hours =
            rows({"--history", db, "--every", "hour", "--from", "2026-10-25", "--to", "2026-10-25"});
        // A person's table tells the two 02:00 apart by their offsets.
        const QString table = cli({"history", "--history", db, "--every", "hour", "--from", "2026-10-25", "--to",
                                   "2026-10-25", "--station", "1"}).out;
        qputenv("TZ", "Asia/Shanghai");
        QVERIFY2(table.contains(QRegularExpression("\\n1 +2026-10-25 02:00 \\+02:00 ")) &&
                     table.contains(QRegularExpression("\\n1 +2026-10-25 02:00 \\+01:00 ")),
                 qPrintable(table));
        QCOMPARE(minutes.size(), 2 * 180);
        for (int i = 0; i < minutes.size(); ++i) {
            const QDateTime start = QDateTime::fromString(minutes[i]["start"].toString(), Qt::ISODateWithMs);
            QCOMPARE(start, from.addSecs(i % 180 * 60));
        }
        QCOMPARE(minutes[60]["start"].toString(), QString("2026-10-25T02:00:00.000+02:00"));
        QCOMPARE(minutes[120]["start"].toString(), QString("2026-10-25T02:00:00.000+01:00"));
        QCOMPARE(minutes[180 + 119]["start"].toString(), QString("2026-10-25T02:59:00.000+02:00"));
        QStringList hourStarts;
        for (const QJsonObject& row : hours)
            hourStarts << row["start"].toString();
        QCOMPARE(hourStarts, QStringList({"2026-10-25T01:00:00.000+02:00", "2026-10-25T02:00:00.000+02:00",
                                          "2026-10-25T02:00:00.000+01:00", "2026-10-25T01:00:00.000+02:00",
                                          "2026-10-25T02:00:00.000+02:00", "2026-10-25T02:00:00.000+01:00"}));
    }

    // The minutes a watch keeps against the CSV log it wrote: the same readings in the
    // same minutes, the same least, most and mean.
    void minutesOfAWatchAgreeWithItsLog()
    {
        SimProcess sim({"--device", "1", "--device", "2"});
        sim.command("lux live");
        QTemporaryDir dir;
        const QString db = dir.filePath("watch.db");
        const Run r = cli({"watch", "--port", sim.link(), "--station", "1-2", "--interval", "100", "--count", "60",
                           "--csv-dir", dir.path(), "--history", db});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString imported = dir.filePath("imported.db");
        QCOMPARE(cli({"history", "--history", imported, "--import", dir.path()}).exitCode, 0);
        const QList<QJsonObject> kept = rows({"--history", db, "--every", "minute"});
        const QList<QJsonObject> logged = rows({"--history", imported, "--every", "minute"});
        QVERIFY(!kept.isEmpty());
        QCOMPARE(kept.size(), logged.size());
        qint64 readings = 0;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            for (const char* key : {"station", "start", "readings", "min", "max"})
                QVERIFY2(kept[i][key] == logged[i][key], key);
            // The watch held its last value to its end; the log cannot know how long, and
            // its last reading covers no time.
            if (!logged[i]["mean"].isNull())
                QVERIFY(std::abs(kept[i]["mean"].toDouble() - logged[i]["mean"].toDouble()) <
                        0.05 * kept[i]["max"].toDouble());
            readings += kept[i]["readings"].toInteger();
        }
        QCOMPARE(readings, 120);
        QVERIFY(kept.first()["max"].toDouble() > 0);
    }

    // Today's sum read back from the store when the watch starts again.
    void todayKeptAcrossARestart()
    {
        SimProcess sim({"--lux", "5000"});
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        const QString logs = dir.filePath("logs");
        const QDateTime now = QDateTime::currentDateTime();
        // Two hours of 10 000 lux this morning, from an old log: 20 000 lux-hours.
        writeLogs(logs, now.addSecs(-7200), now.addSecs(-60), 30, {1}, [](const QDateTime&) { return 10'000.0; });
        QCOMPARE(cli({"history", "--history", db, "--import", logs}).exitCode, 0);
        const QString start = dayStartHalfADayAgo();
        const int port = freePort();
        double before = 0;
        {
            Watch w({"--port", sim.link(), "--interval", "100", "--history", db, "--day-start", start, "--http",
                     QString::number(port)});
            QTRY_VERIFY_WITH_TIMEOUT(stationRow(port, 1)["lux_hours_today"].toDouble() > 19'000, 10000);
            // And some light of the watch's own.
            const double imported = stationRow(port, 1)["lux_hours_today"].toDouble();
            QTRY_VERIFY_WITH_TIMEOUT(stationRow(port, 1)["lux_hours_today"].toDouble() > imported, 10000);
            before = stationRow(port, 1)["dli_today"].toDouble();
            w.interrupt();
        }
        Watch again({"--port", sim.link(), "--interval", "100", "--history", db, "--day-start", start, "--http",
                     QString::number(port)});
        QTRY_VERIFY_WITH_TIMEOUT(!stationRow(port, 1).isEmpty(), 10000);
        const QJsonObject row = stationRow(port, 1);
        QVERIFY2(row["dli_today"].toDouble() >= before && before >= 1.3, qPrintable(QString::number(before)));
        QCOMPARE(row["light_source"].toString(), QString("sun"));
        again.interrupt();
    }

    // Another program holds the store locked: the readings flow on to the log and the
    // metrics, the failure is said once and counted, and once the lock goes what waited
    // is written: every logged reading is in the record.
    void aLockedStoreKeepsReadingsFlowing()
    {
        SimProcess sim({"--lux", "800"});
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        const QString logs = dir.filePath("logs");
        QDir().mkpath(logs);
        QCOMPARE(cli({"watch", "--port", sim.link(), "--count", "1", "--history", db, "--csv-dir", logs}).exitCode, 0);
        QProcess locker;
        locker.start("python3", {"-c", "import sqlite3, sys\n"
                                       "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                       "c.execute('BEGIN EXCLUSIVE')\n"
                                       "print('locked', flush=True)\n"
                                       "sys.stdin.read()\n",
                                 db});
        QVERIFY(locker.waitForReadyRead(10000));
        QCOMPARE(locker.readLine().trimmed(), QByteArray("locked"));

        const int port = freePort();
        Watch w({"--port", sim.link(), "--interval", "100", "--history", db, "--csv-dir", logs, "--http",
                 QString::number(port)});
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        QTRY_VERIFY_WITH_TIMEOUT(stationRow(port, 1)["replies"].toInt() > 3, 10000);
        const QRegularExpression failures(QStringLiteral("qh74t20_history_write_failures_total\\{[^}]*\\} (\\d+)"));
        for (int tries = 1; tries <= 2; ++tries) {
            ::kill(w.process.processId(), SIGHUP); // a reload writes the record
            QTRY_COMPARE_WITH_TIMEOUT(failures.match(httpGet(base + "/metrics")).captured(1).toInt(), tries, 10000);
        }
        const qint64 during = stationRow(port, 1)["replies"].toInt();
        QTRY_VERIFY_WITH_TIMEOUT(stationRow(port, 1)["replies"].toInt() > during + 5, 10000);
        QCOMPARE(w.errorSoFar().count("cannot write the light record"), 1);
        QVERIFY2(w.err.contains("database is locked"), qPrintable(w.err));
        const QString metrics = httpGet(base + "/metrics");
        QVERIFY(metrics.contains(QRegularExpression("qh74t20_history_rows_waiting\\{[^}]*\\} [1-9]")));
        QCOMPARE(promtoolSays(metrics), QString());

        locker.closeWriteChannel();
        QVERIFY(locker.waitForFinished(5000));
        ::kill(w.process.processId(), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(w.errorSoFar().contains("is written again"), 10000);
        w.interrupt();
        qint64 logged = 0;
        for (const QString& name : QDir(logs).entryList({"qh74t20-*.csv"})) {
            QFile f(QDir(logs).filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            logged += f.readAll().count('\n') - 1;
        }
        qint64 kept = 0;
        for (const QJsonObject& row : rows({"--history", db, "--every", "minute"}))
            kept += row["readings"].toInteger();
        QCOMPARE(kept, logged);
    }

    // A file that cannot be a light record ends the watch before it starts, and the
    // history command says the same.
    void noRecordNoStart_data()
    {
        QTest::addColumn<QString>("make"); // python, with the path in sys.argv[1]; none: no file
        QTest::addColumn<QString>("said");
        QTest::newRow("no such folder") << "" << "there is no such folder";
        QTest::newRow("a text file") << "open(sys.argv[1], 'w').write('time,station\\n' * 100)" << "is no light record";
        QTest::newRow("another program's database")
            << "sqlite3.connect(sys.argv[1]).execute('CREATE TABLE t (x)')" << "no light record of ours";
        QTest::newRow("a later version")
            << "c = sqlite3.connect(sys.argv[1]); c.execute('PRAGMA user_version = 9'); c.commit()"
            << "of a later version (9)";
    }

    void noRecordNoStart()
    {
        QFETCH(QString, make);
        QFETCH(QString, said);
        QTemporaryDir dir;
        QString db = dir.filePath("light.db");
        if (make.isEmpty())
            db = dir.filePath("missing/light.db");
        else
            QCOMPARE(QProcess::execute("python3", {"-c", "import sqlite3, sys\n" + make, db}), 0);
        SimProcess sim({"--lux", "800"});
        Run r = cli({"watch", "--port", sim.link(), "--count", "1", "--history", db});
        QVERIFY2(r.exitCode == 1 && r.err.contains(said) && r.out.isEmpty(), qPrintable(r.err));
        r = cli({"history", "--history", db});
        QVERIFY2(r.exitCode == 1 && r.err.contains(make.isEmpty() ? "there is no light record at" : said),
                 qPrintable(r.err));
    }

    // The broker holds each station's light, retained; Home Assistant is told of a "DLI
    // today" that starts again with the day and a "DLI yesterday".
    void dliToTheBroker()
    {
        SimProcess sim({"--lux", "800"});
        Broker broker;
        QTemporaryDir dir;
        Watch w({"--port", sim.link(), "--interval", "100", "--history", dir.filePath("light.db"), "--mqtt",
                 broker.url(), "--mqtt-id", "gh", "--ha-discovery", "--dli-target", "17"});
        QStringList held;
        QTRY_VERIFY_WITH_TIMEOUT((held = retained(broker)).join(u'\n').contains("qh74t20/gh/1/light"), 10000);
        auto message = [&](const QString& topic) {
            for (const QString& m : held)
                if (m.section(u' ', 1, 1) == topic)
                    return payloadOf(m);
            return QJsonObject();
        };
        const QJsonObject light = message("qh74t20/gh/1/light");
        QCOMPARE(light["dli_target"].toDouble(), 17.0);
        QVERIFY(light.contains("dli_today") && light.contains("dli_yesterday") && light.contains("day_start"));
        const QJsonObject today = message("homeassistant/sensor/qh74t20_gh/station_1_dli_today/config");
        QCOMPARE(today["name"].toString(), QString("Station 1 DLI today"));
        QCOMPARE(today["state_topic"].toString(), QString("qh74t20/gh/1/light"));
        QCOMPARE(today["state_class"].toString(), QString("total"));
        QCOMPARE(today["last_reset_value_template"].toString(), QString("{{ value_json.day_start }}"));
        QCOMPARE(today["unit_of_measurement"].toString(), QString("mol/m²/d"));
        const QJsonObject yesterday = message("homeassistant/sensor/qh74t20_gh/station_1_dli_yesterday/config");
        QCOMPARE(yesterday["value_template"].toString(), QString("{{ value_json.dli_yesterday }}"));
        w.interrupt();
    }

    // A sensor at its display maximum: its day's DLI is only a floor, and says so by its
    // saturated minutes in history, /api/stations, the light topic and the page; the
    // record imported from the watch's CSV logs says the same.
    void saturatedLightIsAFloor()
    {
        SimProcess sim({"--device", "1:500", "--device", "2:5000"});
        sim.command("set 8 1000 2"); // station 2's display maximum, below its light
        Broker broker;
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        const QString logs = dir.filePath("logs");
        QDir().mkpath(logs);
        const int port = freePort();
        Watch w({"--station", "1-2", "--port", sim.link(), "--interval", "100", "--history", db, "--csv-dir", logs,
                 "--day-start", dayStartHalfADayAgo(), "--http", QString::number(port), "--mqtt", broker.url(),
                 "--mqtt-id", "gh"});
        QTRY_VERIFY_WITH_TIMEOUT(stationRow(port, 2)["dli_today_saturated_minutes"].toInt() >= 1, 10000);
        QCOMPARE(stationRow(port, 1)["dli_today_saturated_minutes"].toInt(), 0);
        QTemporaryDir profile;
        QProcess browser;
        browser.start("chromium", headlessChromium(profile, 3000) +
                                      QStringList{"--dump-dom", QStringLiteral("http://127.0.0.1:%1/").arg(port)});
        QVERIFY(browser.waitForFinished(60000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        QVERIFY2(dom.contains(QRegularExpression("今日 ≥\\d+\\.\\d\\d mol/m²/d（覆盖 \\d+%，超量程 \\d+ 分钟，实际更高）")),
                 qPrintable(dom));
        w.interrupt();
        // The light topic, as the watch left it at its end.
        QJsonObject light;
        for (const QString& m : retained(broker))
            if (m.section(u' ', 1, 1) == "qh74t20/gh/2/light")
                light = payloadOf(m);
        QVERIFY2(light["dli_today_saturated_minutes"].toInt() >= 1, qPrintable(QJsonDocument(light).toJson()));
        const QString start = dayStartHalfADayAgo();
        const QDate day = QDateTime::currentDateTime().addSecs(-12 * 3600).date();
        const QJsonObject two = dayRow(db, day, {"--day-start", start, "--station", "2"});
        QVERIFY2(two["saturated_minutes"].toInt() >= 1, qPrintable(QJsonDocument(two).toJson()));
        QCOMPARE(dayRow(db, day, {"--day-start", start, "--station", "1"})["saturated_minutes"].toInt(), 0);
        const QString imported = dir.filePath("imported.db");
        QCOMPARE(cli({"history", "--history", imported, "--import", logs, "--day-start", start}).exitCode, 0);
        QCOMPARE(dayRow(imported, day, {"--day-start", start, "--station", "2"})["saturated_minutes"].toInt(),
                 two["saturated_minutes"].toInt());
    }

    // Sixty clients at once, under the listener's bound, asking the page's history: each
    // gets its whole answer, read off the watch's loop, none reset.
    void manyClientsAnswered()
    {
        SimProcess sim({"--device", "1:1200", "--device", "2:3400"});
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        const QString logs = dir.filePath("logs");
        const QDateTime now = QDateTime::currentDateTime();
        writeLogs(logs, now.addSecs(-20 * 3600), now, 60, {1, 2}, [](const QDateTime&) { return 500.0; });
        QCOMPARE(cli({"history", "--history", db, "--import", logs}).exitCode, 0);
        const int port = freePort();
        Watch w({"--station", "1-2", "--port", sim.link(), "--interval", "200", "--history", db, "--http",
                 QString::number(port)});
        QTRY_VERIFY_WITH_TIMEOUT(stationRow(port, 2)["replies"].toInt() > 0, 10000);
        QProcess clients;
        clients.start("python3", {"-c", "import http.client, sys, threading\n"
                                        "ok = []\n"
                                        "def ask(i):\n"
                                        "    c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=20)\n"
                                        "    c.request('GET', '/api/history?every=' + ('minute&hours=24' if i % 2 else 'day&days=14'))\n"
                                        "    r = c.getresponse(); body = r.read()\n"
                                        "    ok.append(r.status == 200 and body.endswith(b'}'))\n"
                                        "threads = [threading.Thread(target=ask, args=(i,)) for i in range(60)]\n"
                                        "[t.start() for t in threads]; [t.join() for t in threads]\n"
                                        "print(sum(ok), len(ok))\n",
                                  QString::number(port)});
        QVERIFY(clients.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(clients.readAllStandardOutput()).trimmed(), QString("60 60"));
        QCOMPARE(w.process.state(), QProcess::Running);
        w.interrupt();
    }

    // The status page in headless chromium: a chart for each station, and the six hours
    // nobody read drawn as a gap in the line, as Chart.js itself says and as the
    // screenshot (kept beside the test's output) shows.
    void chartsInABrowser()
    {
        SimProcess sim({"--device", "1:1200", "--device", "2:3400", "--device", "3:560"});
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        const QString logs = dir.filePath("logs");
        const QDateTime now = QDateTime::currentDateTime();
        // To a little after now, so that the watch's own minutes follow on without a gap.
        writeLogs(logs, now.addSecs(-20 * 3600), now.addSecs(180), 60, {1, 2, 3}, [&](const QDateTime& t) -> std::optional<double> {
            const double hoursAgo = double(t.secsTo(now)) / 3600;
            if (hoursAgo > 8 && hoursAgo < 14)
                return std::nullopt;
            return 500 + 400 * std::sin(hoursAgo);
        });
        QCOMPARE(cli({"history", "--history", db, "--import", logs}).exitCode, 0);
        const int port = freePort();
        Watch w({"--station", "1-3", "--port", sim.link(), "--interval", "200", "--history", db, "--dli-target", "2:12",
                 "--http", QString::number(port)});
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);
        QTRY_VERIFY_WITH_TIMEOUT(stationRow(port, 3)["replies"].toInt() > 0, 10000);
        // Nothing from outside the watch: the library is the system's own.
        QVERIFY(httpGet(url).contains("<script src=\"chart.js\"></script>"));
        QCOMPARE(fetch(url + "chart.js").first, 200);

        QTemporaryDir profile;
        const QStringList common = headlessChromium(profile, 5000);
        QProcess browser;
        browser.start("chromium", common + QStringList{"--dump-dom", url});
        QVERIFY(browser.waitForFinished(60000));
        const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
        for (int station = 1; station <= 3; ++station) {
            const QRegularExpression line(
                QStringLiteral("地址 %1 最近 24 小时照度：(\\d+) 分钟有读数，中间空缺 (\\d+) 段").arg(station));
            const auto m = line.match(dom);
            QVERIFY2(m.hasMatch(), qPrintable(dom));
            QVERIFY2(m.captured(1).toInt() > 13 * 60 && m.captured(2) == "1", qPrintable(m.captured(0)));
            QVERIFY2(dom.contains(QStringLiteral("地址 %1 最近 14 天 DLI：").arg(station)), qPrintable(dom));
        }
        QVERIFY2(dom.contains("目标 12，尚差"), qPrintable(dom));

        // One card a row: the gap is the same columns in each.
        const QString shot = QDir::current().filePath("light-charts.png");
        QFile::remove(shot);
        browser.start("chromium", common + QStringList{"--window-size=480,1600", "--screenshot=" + shot, url});
        QVERIFY(browser.waitForFinished(60000));
        qInfo("light charts: %s", qPrintable(shot));
        const QImage image(shot);
        QVERIFY(!image.isNull());
        // The line's colour, in the columns it is drawn in.
        QList<bool> drawn(image.width(), false);
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height() && !drawn[x]; ++y) {
                const QColor c = image.pixelColor(x, y);
                drawn[x] = std::abs(c.red() - 31) < 24 && std::abs(c.green() - 119) < 24 && std::abs(c.blue() - 180) < 24;
            }
        const int first = int(drawn.indexOf(true));
        const int last = int(drawn.lastIndexOf(true));
        QVERIFY2(first >= 0 && last - first > image.width() / 2, qPrintable(shot));
        int widest = 0;
        for (int x = first, run = 0; x <= last; ++x) {
            run = drawn[x] ? 0 : run + 1;
            widest = std::max(widest, run);
        }
        // Six hours of the twenty the line spans.
        QVERIFY2(widest > (last - first) / 5, qPrintable(QStringLiteral("%1 of %2 columns").arg(widest).arg(last - first)));
        w.interrupt();
    }
};

QTEST_GUILESS_MAIN(TestCliHistory)
#include "tst_cli_history.moc"
