/*
 * Replays the controllers of the configured zones over the recorded light of a span of days and
 * prints what they would have done: first each switch, then a row for each zone and day.
 * Arguments, record and lamp measurements are checked first, then the days are settled, and the
 * zones run in parallel. Results are gathered and tested for failure before the first row goes
 * out, so a zone that fails leaves no half table behind.
 */
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/watchoptions.h"
#include "control/replay.h"
#include "sensor/reading.h"
#include "store/sqlitestore.h"
#include "text/rowwriter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>
#include <cmath>
#include <map>

namespace command {

namespace {

RowWriter::Form formOf(const Session& s)
{
    return s.args().json ? RowWriter::Form::Json : RowWriter::Form::Table;
}

// The returned function keeps a reference to the session, so a writer that holds it must not
// outlive s.
std::function<void(const QByteArray&)> printer(Session& s)
{
    return [&s](const QByteArray& bytes) { s.printBytes(bytes); };
}

// The pointer leads into the zone list of the session's arguments, which must stay as they are
// while this is in use.
struct Replayed {
    const ZoneSettings* zone = nullptr;
    QList<ReplayDay> days;
};

double hours(double seconds)
{
    return seconds / 3600;
}

double kWh(const ZoneSettings& z, double seconds)
{
    return z.lampWatts ? *z.lampWatts * seconds / 3600 / 1000 : NAN;
}

} // namespace

// "control --replay": each zone's controller over the record, before it goes live.
int control(Session& s)
{
    const CliArgs& a = s.args();
    if (!a.control.replay) {
        s.error(QStringLiteral("control takes --replay"));
        return ExitUsage;
    }
    if (a.record.path.isEmpty() || a.config.isEmpty()) {
        s.error(QStringLiteral("control --replay reads the zones of --config FILE over the light "
                               "record of --history PATH"));
        return ExitUsage;
    }
    QList<const ZoneSettings*> zones;
    for (const ZoneSettings& z : a.watch.zones)
        if (a.control.zone.isEmpty() || z.name == a.control.zone)
            zones << &z;
    if (zones.isEmpty()) {
        s.error(a.control.zone.isEmpty()
                    ? QStringLiteral("%1 has no [zone NAME] section").arg(a.config)
                    : QStringLiteral("%1 has no [zone %2]").arg(a.config, a.control.zone));
        return ExitUsage;
    }
    if (!QFileInfo::exists(a.record.path)) {
        s.error(QStringLiteral("there is no light record at %1").arg(a.record.path));
        return ExitFailed;
    }
    auto opened = SqliteStore::open(a.record.path, SqliteStore::Access::Read, {});
    if (const QString* why = std::get_if<QString>(&opened)) {
        s.error(*why);
        return ExitFailed;
    }
    const auto store = std::move(std::get<std::unique_ptr<SqliteStore>>(opened));
    const auto measured = lampsLightsBeside(a.config);
    if (const QString* why = std::get_if<QString>(&measured)) {
        s.error(*why);
        return ExitFailed;
    }
    // Refers into measured and is only read from here on, so the threads below can share it
    // without a lock.
    const auto& lamps = std::get<QMap<QString, LampsLight>>(measured);

    const QDate to = a.history.toDate.isEmpty() ? QDate::currentDate()
                                                : QDate::fromString(a.history.toDate, Qt::ISODate);
    QDate from =
        a.history.fromDate.isEmpty() ? QDate() : QDate::fromString(a.history.fromDate, Qt::ISODate);
    if (from.isNull()) {
        // The first day the record holds with a week before it for the sun, or its first.
        const StoreRows<DayRow> days = store->days({}, to.addDays(-3650), to);
        // An empty record leaves from at to, which makes a replay of one day. The loop after it
        // finds the earliest date without relying on the order of the rows.
        from = days.rows.isEmpty() ? to : days.rows.first().date;
        for (const DayRow& d : days.rows)
            from = std::min(from, d.date);
        // Days without sun history before them are skipped only if the span allows: with 7 days of
        // history, a record from 1 March replayed to 20 March starts on 8 March, but one replayed
        // to 5 March starts on 1 March.
        if (from.addDays(SunHistory::Days) <= to)
            from = from.addDays(SunHistory::Days);
    }
    if (from > to) {
        s.error(QStringLiteral("--from %1 is after --to %2")
                    .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)));
        return ExitUsage;
    }

    // Only a warning: such a zone is still replayed, with no lamp light handed to it.
    for (const ZoneSettings* z : zones)
        if (z->lamps && z->hasLampRule() && !lamps.contains(z->name))
            s.error(zoneUnmeasuredWords(*z));
    // The zones share nothing: each is replayed on a thread of its own, over a read-only
    // connection of its own to the record, and printed in the file's order.
    using Result = std::variant<QList<ReplayDay>, QString>;
    const QString path = a.record.path;
    const LightSettings light = a.record.light;
    // The call blocks until the last zone is done, which is what lets the lambda hold local
    // variables by reference. Results come back in the order of zones, not in the order of
    // finishing.
    const QList<Result> results =
        QtConcurrent::blockingMapped<QList<Result>>(zones, [&](const ZoneSettings* z) -> Result {
            auto opened = SqliteStore::open(path, SqliteStore::Access::Read, {});
            if (const QString* why = std::get_if<QString>(&opened))
                return *why;
            const auto& own = std::get<std::unique_ptr<SqliteStore>>(opened);
            return replayZone(*own, *z, light,
                              lamps.contains(z->name) ? std::optional(lamps.value(z->name))
                                                      : std::nullopt,
                              from, to);
        });
    QList<Replayed> replayed;
    for (qsizetype i = 0; i < zones.size(); ++i) {
        if (const QString* why = std::get_if<QString>(&results[i])) {
            s.error(*why);
            return ExitFailed;
        }
        replayed << Replayed{zones[i], std::get<QList<ReplayDay>>(results[i])};
    }

    const bool json = a.json;
    {
        // The inner block ends this writer before the blank line and the second table are printed.
        RowWriter out(
            formOf(s), printer(s),
            {{"time", json ? 0 : 21}, {"zone", 16}, {"output", 8}, {"to", 8}, {"reason", 0}});
        for (const Replayed& r : replayed)
            for (const ReplayDay& d : r.days)
                for (const ReplaySwitch& sw : d.switches) {
                    const QDateTime at = QDateTime::fromSecsSinceEpoch(sw.s);
                    out.text(
                        (json ? isoTime(at) : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                            .toStdString());
                    out.text(r.zone->name.toStdString()).text(zoneOutputKey(sw.output));
                    // A switch without a target state gets an empty cell, which keeps the later
                    // cells in their columns.
                    out.text(sw.to ? outputStateWord(sw.output, *sw.to).toStdString() : "");
                    out.text(sw.reason.toUtf8().toStdString()).end();
                }
    }
    if (!json)
        s.print({});
    {
        RowWriter out(formOf(s), printer(s),
                      {{"zone", 16},
                       {"day", 12},
                       {"dli", 7},
                       {"sun", 7},
                       {"lamps", 7},
                       {"target", 8},
                       {"reached", 9},
                       {"reachable", 11},
                       {"lamp_hours", 12},
                       {"starts", 8},
                       {"kwh", 9},
                       {"shade_moves", 13},
                       {"fixed_dli", 11},
                       {"fixed_hours", 13},
                       {"fixed_kwh", 11},
                       {"known_sun_hours", 0}});
        for (const Replayed& r : replayed)
            for (const ReplayDay& d : r.days) {
                out.text(r.zone->name.toStdString())
                    .text(d.date.toString(Qt::ISODate).toStdString());
                out.number(d.mol(), 2).number(d.sunMol, 2).number(d.lampMol, 2);
                out.number(d.target.value_or(NAN), 2);
                // The margin of 0.005 is half of the last printed digit: against a target of 12, a
                // day of 11.996 counts as reached and one of 11.99 does not. A day without a
                // target is never reached.
                out.yesNo(d.target && d.mol() >= *d.target - 0.005).yesNo(d.couldReach);
                out.number(hours(d.lampSeconds), 2).integer(d.starts);
                out.number(kWh(*r.zone, d.lampSeconds), 2).integer(d.shadeMoves);
                out.number(d.fixedMol, 2).number(hours(d.fixedLampSeconds), 2);
                out.number(kWh(*r.zone, d.fixedLampSeconds), 2);
                out.number(hours(d.knownSunLampSeconds), 2).end();
            }
    }
    return ExitOk;
}

} // namespace command
