// The lamps' own light and the light sum against the simulated bus: lamps measure finds
// what a lamp adds within 10 % and refuses a lamp lost in noise; a zone lit by its own
// lamps keeps them on once their measured light is known (and, the fault shown, puts
// them out when it is not); the light sum starts the lamps when they alone could no
// longer make the target up, and not when the zone's recent days, by the record, were
// bright enough to count on.

#include "support/simprocess.h"
#include "support/watchrun.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

namespace {

// What the watch printed so far, its zone events each "event from to reason".
QStringList zoneEvents(Watch& w, QString* text)
{
    *text += QString::fromUtf8(w.process.readAllStandardOutput());
    QStringList said;
    for (const QString& line : text->split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o.contains("zone"))
            said << QStringLiteral("%1 %2 %3 %4")
                        .arg(o["event"].toString(), o["from"].toString("-"), o["to"].toString("-"),
                             o["reason"].toString());
    }
    return said;
}

bool waitForEvent(Watch& w, QString* text, const QString& begins, int ms = 15000)
{
    return QTest::qWaitFor(
        [&] {
            for (const QString& e : zoneEvents(w, text))
                if (e.startsWith(begins))
                    return true;
            return false;
        },
        ms);
}

// A window from an hour ago to endsIn seconds from now, to the minute.
QByteArray windowNow(int endsIn = 3600)
{
    const QTime now = QTime::currentTime();
    return "lamps-window = " + now.addSecs(-3600).toString("HH:mm").toLatin1() + "-" +
           now.addSecs(endsIn).toString("HH:mm").toLatin1() + "\n";
}

// The file lamps measure keeps beside site.conf: the zone's lamps add lux at stations 1 and 2.
void measuredLamps(const QTemporaryDir& dir, int lux)
{
    writeFile(dir, "site.lamps.json",
              QStringLiteral(R"({"zones": {"bench": {"measured": "2026-12-01T00:00:00Z",
                  "stations": {"1": {"lux": %1}, "2": {"lux": %1}}}}})")
                  .arg(lux)
                  .toUtf8());
}

struct Measure {
    int exitCode = -1;
    QString out;
    QString err;
};

Measure measure(const QString& config, const QByteArray& answer)
{
    QProcess p;
    p.start(QStringLiteral(QH74T20_CLI),
            {"lamps", "measure", "--config", config, "--warm-up", "1s", "--sample", "2s", "--json"});
    p.write(answer);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestCliLightSum : public QObject {
    Q_OBJECT
private slots:
    // In daylight that swings and flickers, a lamp of 800 lx found within 10 % at each
    // station and kept beside the configuration; one of 4 lx is refused and nothing kept;
    // a "no" switches nothing.
    void lampsMeasured()
    {
        QTemporaryDir dir;
        const QByteArray zone = "[zone bench]\nstations = 1,2\nlamps = modbus:20/coil/0\n"
                                "lamps-window = 00:00-24:00\nlamps-min-off = 0s\nlamps-min-on = 0s\n";
        {
            SimProcess sim({"--device", "1", "--device", "2", "--board", "20:coil:2", "--lamp",
                            "20/0:8000@1,2"});
            const QString config = writeFile(dir, "site.conf", "port = " + sim.link().toUtf8() + "\n" + zone);
            const Measure no = measure(config, "n\n");
            QCOMPARE(no.exitCode, 130);
            QVERIFY2(!sim.query("requests 20", "requests").value(2).contains(u'5'), qPrintable(no.err));
            const Measure m = measure(config, "y\n");
            QVERIFY2(m.exitCode == 0, qPrintable(m.err));
            QVERIFY2(m.err.contains("3 times at stations 1,2, about"), qPrintable(m.err));
            QFile kept(dir.filePath("site.lamps.json"));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            const QJsonObject stations = QJsonDocument::fromJson(kept.readAll())
                                             .object()["zones"]
                                             .toObject()["bench"]
                                             .toObject()["stations"]
                                             .toObject();
            for (const char* st : {"1", "2"}) {
                const double lux = stations[st].toObject()["lux"].toDouble();
                QVERIFY2(std::abs(lux - 800) <= 80, qPrintable(QString::number(lux)));
            }
            QCOMPARE(sim.query("board 20", "board").value(2), QString("00")); // left off
        }
        SimProcess faint({"--device", "1", "--device", "2", "--board", "20:coil:2", "--lamp",
                          "20/0:40@1,2"});
        QFile before(dir.filePath("site.lamps.json"));
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray kept = before.readAll();
        const QString config = writeFile(dir, "site.conf", "port = " + faint.link().toUtf8() + "\n" + zone);
        const Measure m = measure(config, "y\n");
        QCOMPARE(m.exitCode, 4);
        QVERIFY2(m.err.contains("lost in noise, nothing kept (station 1: a step of"), qPrintable(m.err));
        QFile after(dir.filePath("site.lamps.json"));
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), kept);
    }

    // 1000 lx of day and 2500 lx of lamps read 3500 lx, above the lamps' 3000: unknown,
    // the lamps put themselves out; measured, they are taken out and stay on.
    void aZoneLitByItsOwnLamps_data()
    {
        QTest::addColumn<bool>("measured");
        QTest::newRow("not measured: out again") << false;
        QTest::newRow("measured: stays on") << true;
    }
    void aZoneLitByItsOwnLamps()
    {
        QFETCH(bool, measured);
        SimProcess sim({"--device", "1:10000", "--device", "2:10000", "--board", "20:coil:2",
                        "--lamp", "20/0:25000@1,2"});
        QTemporaryDir dir;
        if (measured)
            measuredLamps(dir, 2500);
        const QString config = writeFile(
            dir, "site.conf",
            "[zone bench]\nstations = 1,2\nlamps = modbus:20/coil/0\nlamps-on-below = 2000\n"
            "lamps-off-above = 3000\nlamps-delay = 2s\nlamps-min-on = 1s\nlamps-min-off = 0s\n"
            "mode = live\n" + windowNow());
        Watch w({"--port", sim.link(), "--station", "1,2", "--interval", "200", "--json",
                 "--history", dir.filePath("light.db"), "--config", config});
        QString text;
        QVERIFY2(waitForEvent(w, &text, "switched off on"), qPrintable(text + w.errorSoFar()));
        if (!measured) {
            QVERIFY2(waitForEvent(w, &text, "switched on off mean 3.5 klx"), qPrintable(text));
            return;
        }
        // The delay, the least time on and more: nothing asks them off.
        QTest::qWait(6000);
        QVERIFY2(!zoneEvents(w, &text).join(u'\n').contains("switched on off"), qPrintable(text));
        QCOMPARE(sim.query("board 20", "board").value(2), QString("10"));
    }

    // Lamps of 2500 lx at 0.9 µmol per lux for the one or two minutes left of the window
    // add at most 0.27 mol, short of 0.5: they must start. An hour of them at HPS's 0.0122
    // is 0.11 mol; with seven days of 20 klx behind it in the record, the zone counts on
    // 1.3 mol of sun in that hour and starts nothing yet.
    void mustStart_data()
    {
        QTest::addColumn<QString>("credit");
        QTest::addColumn<int>("endsIn");
        QTest::addColumn<QString>("source");
        QTest::newRow("none") << "none" << 120 << "0.9";
        QTest::newRow("recent, after bright days") << "recent" << 3600 << "hps";
    }
    void mustStart()
    {
        QFETCH(QString, credit);
        QFETCH(int, endsIn);
        QFETCH(QString, source);
        SimProcess sim({"--device", "1:10000", "--device", "2:10000", "--board", "20:coil:2"});
        QTemporaryDir dir;
        const QString db = dir.filePath("light.db");
        if (credit == "recent") {
            QProcess gen;
            gen.start("python3", {QStringLiteral(QH74T20_GREENHOUSE), "--out", dir.filePath("logs"),
                                  "--from", QDate::currentDate().addDays(-7).toString(Qt::ISODate),
                                  "--days", "7", "--flat", "20000"});
            QVERIFY(gen.waitForFinished(60000));
            QProcess import;
            import.start(QStringLiteral(QH74T20_CLI), {"history", "--history", db, "--import",
                                                       dir.filePath("logs")});
            QVERIFY(import.waitForFinished(60000));
            QCOMPARE(import.exitCode(), 0);
        }
        measuredLamps(dir, 2500);
        const QString config = writeFile(
            dir, "site.conf",
            "[zone bench]\nstations = 1,2\nlamps = modbus:20/coil/0\ndli-target = 0.5\n"
            "lamps-light-source = " + source.toUtf8() + "\nlamps-min-off = 0s\nsun-credit = " +
                credit.toUtf8() + "\n" + windowNow(endsIn));
        const int http = freePort();
        Watch w({"--port", sim.link(), "--station", "1,2", "--interval", "200", "--json",
                 "--history", db, "--config", config, "--http", QStringLiteral("127.0.0.1:%1").arg(http)});
        QString text;
        if (credit == "none") {
            QVERIFY2(waitForEvent(w, &text, "would-switch off on must start: 0.00 mol so far + "
                                            "0.00 mol of sun counted on + 0."),
                     qPrintable(text + w.errorSoFar()));
            // The day's light from the sun and from the lamps apart, as the API, the page
            // and history say it: the advisory lamps' own counted at HPS's factor.
            QJsonObject zone;
            const bool lit = QTest::qWaitFor(
                [&] {
                    zone = QJsonDocument::fromJson(httpGet(QStringLiteral("http://127.0.0.1:%1/api/zones").arg(http)).toUtf8())
                               .object()["zones"].toArray().first().toObject();
                    return zone["dli_lamps"].toDouble() > 0;
                },
                20000);
            QVERIFY2(lit, qPrintable(QJsonDocument(zone).toJson()));
            QVERIFY(zone["dli_sun"].isDouble());
            QCOMPARE(zone["dli_target"].toDouble(), 0.5);
            w.interrupt();
            QProcess history;
            history.start(QStringLiteral(QH74T20_CLI), {"history", "--history", db, "--zones", "--config", config, "--json"});
            QVERIFY(history.waitForFinished(10000));
            const QJsonObject day = QJsonDocument::fromJson(history.readAllStandardOutput().split('\n').first()).object();
            QCOMPARE(day["output"].toString(), QString("lamps-advisory"));
            // 2500 lx at 0.9 for the seconds on; the sun's 1000 lx at 0.0185 for the minutes seen.
            QVERIFY2(day["dli_lamps"].toDouble() > 0 &&
                         std::abs(day["dli_lamps"].toDouble() - 2500 * 0.9 * day["on_hours"].toDouble() * 3600 / 1e6) < 0.002,
                     qPrintable(QJsonDocument(day).toJson()));
            QVERIFY2(day["dli_sun"].isDouble(), qPrintable(QJsonDocument(day).toJson()));
            return;
        }
        QVERIFY2(waitForEvent(w, &text, "found - off"), qPrintable(text + w.errorSoFar()));
        QTest::qWait(3000);
        QVERIFY2(!zoneEvents(w, &text).join(u'\n').contains("would-switch"), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(TestCliLightSum)
#include "tst_cli_lightsum.moc"
