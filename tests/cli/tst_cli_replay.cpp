// A zone replayed over a month of greenhouse light before it goes live: three weeks of
// the sun at 52.5° N in March through glass, clear, broken, overcast and dark days
// (the project's generator, seeded), imported as a record and replayed with a target of
// 12 mol and HPS lamps of 150 µmol/m²/s over an 18-hour window. What the rules promise
// holds on each day; the same record gives the same bytes; counting on recent sun
// trades lamp-hours for days missed, and says so.

#include "support/clirun.h"
#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <map>

namespace {

const QString Month = QStringLiteral(QH74T20_GREENHOUSE);

struct Replay {
    QString out;
    QList<QJsonObject> days;
    std::map<QString, QList<QJsonObject>> switches; // by day
};

} // namespace

class TestCliReplay : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString db_;

    QString config(const QString& name, const QString& credit)
    {
        const QString path = dir_.filePath(name + ".conf");
        QFile f(path);
        [&] { QVERIFY(f.open(QIODevice::WriteOnly)); }();
        f.write(QStringLiteral("history = %1\n"
                               "[zone house]\n"
                               "stations = 1,2\n"
                               "lamps = modbus:20/coil/0\n"
                               "shade = modbus:20/coil/1\n"
                               "lamps-window = 04:00-22:00\n"
                               "dli-target = 12\n"
                               "lamps-light-source = hps\n"
                               "sun-credit = %2\n"
                               "lamp-watts = 6000\n"
                               "shade-close-above = 35000\n"
                               "shade-open-below = 25000\n")
                    .arg(db_, credit)
                    .toUtf8());
        // HPS of 150 µmol/m²/s is 12295 lx at each station, at hps's 0.0122 per lux.
        QFile lamps(dir_.filePath(name + ".lamps.json"));
        [&] { QVERIFY(lamps.open(QIODevice::WriteOnly)); }();
        lamps.write(R"({"zones": {"house": {"measured": "2026-02-27T23:00:00+01:00",
            "stations": {"1": {"lux": 12295, "spread": 150}, "2": {"lux": 12295, "spread": 150}}}}})");
        return path;
    }

    Replay replay(const QString& credit)
    {
        Replay r;
        const Run run = cli({"control", "--replay", "--config", config(credit, credit), "--from",
                             "2026-03-08", "--to", "2026-03-20", "--json"});
        [&] { QCOMPARE(run.exitCode, 0); }();
        r.out = run.out;
        for (const QJsonObject& row : run.json()) {
            if (row.contains("day"))
                r.days << row;
            else
                r.switches[row["time"].toString().left(10)] << row;
        }
        return r;
    }

    static double sum(const QList<QJsonObject>& days, const char* key)
    {
        double total = 0;
        for (const QJsonObject& d : days)
            total += d[key].toDouble();
        return total;
    }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        QVERIFY(dir_.isValid());
        db_ = dir_.filePath("month.db");
        QProcess gen;
        gen.start("python3", {Month, "--out", dir_.filePath("logs"), "--from", "2026-03-01",
                              "--days", "20"});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        const Run import = cli({"history", "--history", db_, "--import", dir_.filePath("logs"),
                                "--history-keep-days", "36500"});
        QCOMPARE(import.exitCode, 0);
    }

    // With nothing counted on from the sun, each day the sun and the window's lamps could
    // bring to 12 mol ends at most 0.5 mol short; a day that could not keeps its lamps on
    // to the window's end and says so; lamps never start once the day is met, never
    // inside the restrike lockout or past the starts cap, and the shade moves at most
    // once in 30 minutes.
    void eachDayAsTheRulesPromise()
    {
        const Replay r = replay("none");
        QCOMPARE(r.days.size(), 13);
        int couldNot = 0;
        for (const QJsonObject& d : r.days) {
            const QString day = d["day"].toString();
            const QList<QJsonObject> sw = r.switches.count(day) ? r.switches.at(day) : QList<QJsonObject>();
            if (d["reachable"].toBool()) {
                QVERIFY2(d["dli"].toDouble() >= 12 - 0.5, qPrintable(day));
            } else {
                ++couldNot;
                bool said = false;
                for (const QJsonObject& s : sw) {
                    said = said || s["reason"].toString().contains("cannot be met");
                    if (said && s["output"] == "lamps" && s["to"] == "off")
                        QVERIFY2(s["time"].toString().contains("T22:00:00"), qPrintable(day));
                }
                QVERIFY2(said, qPrintable(day));
                QCOMPARE(d["lamp_hours"].toDouble(), d["fixed_hours"].toDouble());
            }
            QVERIFY(d["starts"].toInt() <= 3);
            bool met = false;
            QDateTime lastOff, lastShade;
            for (const QJsonObject& s : sw) {
                const QDateTime at = QDateTime::fromString(s["time"].toString(), Qt::ISODate);
                if (s["output"] == "shade") {
                    QVERIFY2(!lastShade.isValid() || lastShade.secsTo(at) >= 30 * 60, qPrintable(day));
                    lastShade = at;
                    continue;
                }
                if (s["to"] == "on") {
                    QVERIFY2(!met, qPrintable(day));
                    QVERIFY2(!lastOff.isValid() || lastOff.secsTo(at) >= 20 * 60, qPrintable(day));
                }
                if (s["to"] == "off") {
                    lastOff = at;
                    met = met || s["reason"].toString().contains("the target is met");
                }
            }
        }
        QVERIFY2(couldNot >= 1, "the month has a day too dark for the lamps to make up");
        const double hours = sum(r.days, "lamp_hours");
        const double fixed = sum(r.days, "fixed_hours");
        QVERIFY(hours < fixed);
        QVERIFY(sum(r.days, "known_sun_hours") <= hours);
        QVERIFY(sum(r.days, "shade_moves") > 0);
        qInfo("none: %.1f lamp-hours against %.1f for the fixed photoperiod (%.0f %% less); "
              "%.1f knowing the sun",
              hours, fixed, 100 * (1 - hours / fixed), sum(r.days, "known_sun_hours"));
    }

    // The same record and configuration, the same bytes.
    void theSameBytesTwice() { QCOMPARE(replay("none").out, replay("none").out); }

    // Counting on the sun of the last seven days starts the lamps later: fewer
    // lamp-hours, and the days it cost, seen beside them.
    void recentSunTradesHoursForDays()
    {
        const Replay none = replay("none");
        const Replay recent = replay("recent");
        QCOMPARE(recent.days.size(), none.days.size());
        QVERIFY(sum(recent.days, "lamp_hours") < sum(none.days, "lamp_hours"));
        int missed = 0;
        double short_ = 0;
        for (const QJsonObject& d : recent.days)
            if (d["reachable"].toBool() && d["dli"].toDouble() < 12 - 0.5) {
                ++missed;
                short_ += 12 - d["dli"].toDouble();
            }
        qInfo("recent: %.1f lamp-hours saved against none, %d days missed by %.1f mol in all",
              sum(none.days, "lamp_hours") - sum(recent.days, "lamp_hours"), missed, short_);
        // The later start is the must-start rule's own, by the record: on a day after
        // bright ones the lamps start after 04:00.
        bool later = false;
        for (const auto& [day, sw] : recent.switches)
            for (const QJsonObject& s : sw)
                if (s["output"] == "lamps" && s["to"] == "on" &&
                    s["reason"].toString().startsWith("must start") &&
                    !s["time"].toString().contains("T04:00:00"))
                    later = true;
        QVERIFY(later);
    }

    // A live watch's advisory zone and the replay of what it recorded decide alike: the
    // same switches in the same order, each replayed within three minutes of the watch's
    // (the replay steps a minute at a time on the minutes' means).
    void agreesWithALiveAdvisoryZone()
    {
        SimProcess sim({"--device", "1:10000", "--device", "2:10000", "--board", "20:coil:2"});
        QTemporaryDir dir;
        const QString db = dir.filePath("live.db");
        const QTime now = QTime::currentTime();
        const QString config = writeFile(
            dir, "site.conf",
            "history = " + db.toUtf8() +
                "\n[zone bench]\nstations = 1,2\nlamps = modbus:20/coil/0\nlamps-on-below = 2000\n"
                "lamps-off-above = 3000\nlamps-delay = 1m\nlamps-min-on = 0s\nlamps-min-off = 0s\n"
                "lamps-window = " + now.addSecs(-3600).toString("HH:mm").toLatin1() + "-" +
                now.addSecs(3600).toString("HH:mm").toLatin1() + "\n");
        Watch w({"--port", sim.link(), "--station", "1,2", "--interval", "200", "--json", "--config", config});
        QList<std::pair<qint64, QString>> live; // when, and to
        QString text;
        const auto said = [&] {
            text += QString::fromUtf8(w.process.readAllStandardOutput());
            live.clear();
            for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
                const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
                if (o["event"] == "would-switch")
                    live << std::pair(QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs)
                                          .toSecsSinceEpoch(),
                                      o["to"].toString());
            }
            return live.size();
        };
        // Dark: on once a minute's mean is known; then bright: off once the mean is above.
        // Each held for two whole minutes of the record: the replay steps on whole minutes'
        // means, and needs two of them to know a minute's mean.
        const auto twoMinutesAfter = [](qint64 s) { return (s / 60 + 3) * 60; };
        const auto until = [](qint64 s) {
            return QTest::qWaitFor([s] { return QDateTime::currentSecsSinceEpoch() >= s; }, 240000);
        };
        const qint64 started = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(QTest::qWaitFor([&] { return said() == 1; }, 180000), qPrintable(text + w.errorSoFar()));
        QVERIFY(until(twoMinutesAfter(started))); // dark from the start
        sim.command("lux 1 40000");
        sim.command("lux 2 40000");
        QVERIFY2(QTest::qWaitFor([&] { return said() == 2; }, 120000), qPrintable(text));
        QVERIFY(until(twoMinutesAfter(live.last().first)));
        QCOMPARE(said(), 2);
        w.interrupt();
        const QString day = QDate::currentDate().toString(Qt::ISODate);
        const Run replay = cli({"control", "--replay", "--config", config, "--from", day, "--to", day, "--json"});
        QCOMPARE(replay.exitCode, 0);
        QList<std::pair<qint64, QString>> replayed;
        for (const QJsonObject& o : replay.json())
            if (o["output"] == "lamps" && !o["to"].toString().isEmpty())
                replayed << std::pair(QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs)
                                          .toSecsSinceEpoch(),
                                      o["to"].toString());
        QVERIFY2(replayed.size() == live.size(), qPrintable(replay.out));
        for (qsizetype i = 0; i < live.size(); ++i) {
            QCOMPARE(replayed[i].second, live[i].second);
            const qint64 late = replayed[i].first - live[i].first;
            QVERIFY2(late >= -60 && late <= 180, qPrintable(QStringLiteral("%1 s").arg(late)));
        }
    }
};

QTEST_GUILESS_MAIN(TestCliReplay)
#include "tst_cli_replay.moc"
