/*
 * Answers one question to the light record and prints the rows, or fills the record from daily CSV
 * logs. After the shared checks and the opening of the store, the kind of answer is picked in a
 * fixed order: import, zone events, station events, zone outputs by day, minutes or hours, and
 * last the days by station. Each printing branch sets up its own columns, writes its cells in that
 * order and returns. A read that fails goes through one helper, which drops the writer and gives a
 * failing exit code.
 */
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/watchoptions.h"
#include "control/replay.h"
#include "record/daylight.h"
#include "record/growdays.h"
#include "record/logimport.h"
#include "record/outputdays.h"
#include "record/starttexts.h"
#include "sensor/reading.h"
#include "store/sqlitestore.h"
#include "text/printaside.h"
#include "text/rowwriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace command {

namespace {

// The daily CSV logs of DIR into the record, a log at a time (LogImport), minutes older
// than the days kept gone as it goes.
int importLogs(Session& s, RecordStore& store, const DayClock& clock)
{
    const QDir folder(s.args().history.importFolder);
    if (!folder.exists()) {
        s.error(
            QStringLiteral("cannot import from %1: there is no such folder").arg(folder.path()));
        return ExitUsage;
    }
    // A count of 0 or less leaves keepFromS empty, so the import is given no lower bound.
    // Otherwise the bound is the start of a day by the record's clock: 30 days kept on 31 March
    // gives the start of 1 March.
    const int keepDays = s.args().record.keepDays;
    std::optional<qint64> keepFromS;
    if (keepDays > 0)
        keepFromS =
            clock.day(clock.dayOf(QDateTime::currentSecsSinceEpoch()).date.addDays(-keepDays))
                .startS;
    LogImport import(store, clock, keepFromS);
    auto failed = [&](const QString& why) {
        s.error(QStringLiteral("cannot write %1: %2").arg(s.args().record.path, why));
        return ExitFailed;
    };
    const QStringList files =
        folder.entryList({QStringLiteral("qh74t20-*.csv")}, QDir::Files, QDir::Name);
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            s.error(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
            return ExitFailed;
        }
        // The first line has to match the header; reading it also moves past it, so the loop below
        // starts at the readings.
        if (QString::fromUtf8(file.readLine()).trimmed() != csvHeader())
            continue; // not a log of ours
        // A line that cannot be read as a reading is passed over without a word.
        while (!file.atEnd())
            if (const auto r = readCsvLine(QString::fromUtf8(file.readLine())))
                import.add(*r);
        // Closes off one log before the next is opened; finish below comes once, after the last,
        // and before the counts are asked for.
        if (const auto why = import.endOfLog())
            return failed(*why);
    }
    if (const auto why = import.finish())
        return failed(*why);
    s.err() << QStringLiteral("history: %1 readings of %2 stations from %3 files, %4 minutes")
                   .arg(import.readings())
                   .arg(import.stations())
                   .arg(files.size())
                   .arg(import.minutes())
            << Qt::endl;
    return ExitOk;
}

// A day's coverage, never rounded up to a whole day it was not.
double coverageFloor(double coverage)
{
    // 0.99996 becomes 0.9999 here, where rounding to the four printed places would show 1.0000.
    return std::floor(coverage * 10'000) / 10'000;
}

// JSON wins when both it and CSV are asked for.
RowWriter::Form formOf(const Session& s)
{
    return s.args().json             ? RowWriter::Form::Json
           : s.args().history.csvOut ? RowWriter::Form::Csv
                                     : RowWriter::Form::Table;
}

std::function<void(const QByteArray&)> printer(Session& s)
{
    return [&s](const QByteArray& bytes) { s.printBytes(bytes); };
}

// The record could not be read: said, with what was printed of it, and no exit of 0.
int unread(Session& s, RowWriter& out, const QString& why)
{
    // The writer is given up first, because its count of what went out decides whether the message
    // must warn of rows already printed.
    const qint64 printed = out.abandon();
    s.error(printed > 0
                ? QStringLiteral("%1; the rows printed above are not the whole of it").arg(why)
                : why);
    return ExitFailed;
}

} // namespace

// "history": the light record as rows, or filled from a watch's daily CSV logs.
int history(Session& s)
{
    const CliArgs& a = s.args();
    if (a.record.path.isEmpty()) {
        s.error(QStringLiteral("history reads the light record of --history PATH"));
        return ExitUsage;
    }
    // Reading a record that is not there makes none: a mistyped path says so.
    const bool importing = !a.history.importFolder.isEmpty();
    if (!importing && !QFileInfo::exists(a.record.path)) {
        s.error(QStringLiteral("there is no light record at %1").arg(a.record.path));
        return ExitFailed;
    }
    // A reader takes no lock and writes nothing; an import is a writer like a watch.
    auto opened = SqliteStore::open(
        a.record.path, importing ? SqliteStore::Access::Write : SqliteStore::Access::Read,
        QStringLiteral("history --import, pid %1").arg(QCoreApplication::applicationPid()));
    if (const QString* why = std::get_if<QString>(&opened)) {
        s.error(*why);
        return ExitFailed;
    }
    const std::unique_ptr<SqliteStore> store =
        std::move(std::get<std::unique_ptr<SqliteStore>>(opened));
    const LightSettings& light = a.record.light;
    // Leaves before the dates are worked out, so --from and --to play no part in an import.
    if (importing)
        return importLogs(s, *store, light.clock);

    const QDate to = a.history.toDate.isEmpty() ? QDate::currentDate()
                                                : QDate::fromString(a.history.toDate, Qt::ISODate);
    // Days back from to, with both ends shown: 34 gives 35 days, 6 gives 7 and 0 gives that day
    // alone. For hours up to 20 March the first day is 14 March. Events take 34 whatever --every
    // says.
    const int span = a.history.events                             ? 34
                     : a.history.every == QLatin1String("minute") ? 0
                     : a.history.every == QLatin1String("hour")   ? 6
                                                                  : 34;
    const QDate from = a.history.fromDate.isEmpty()
                           ? to.addDays(-span)
                           : QDate::fromString(a.history.fromDate, Qt::ISODate);
    if (from > to) {
        s.error(QStringLiteral("--from %1 is after --to %2")
                    .arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate)));
        return ExitUsage;
    }
    // The stations named count only when the option was given; otherwise the list is empty,
    // whatever a.stations holds.
    const QList<int> stations = a.given.contains("station") ? a.stations : QList<int>();
    // Has to come before the test for events alone, which would also be true here and would print
    // the stations' events instead.
    if (a.history.events && a.history.zones) {
        const bool forProgram = a.json || a.history.csvOut;
        RowWriter out(formOf(s), printer(s),
                      {{"time", forProgram ? 0 : 21},
                       {"zone", 16},
                       {"output", 8},
                       {"event", 14},
                       {"from", 8},
                       {"to", 8},
                       {"reason", 0}});
        // Local midnight to local midnight, with a day added to the end so that all of the last
        // day is in: from and to both 5 March reads 5 March 0:00 to 6 March 0:00.
        const StoreRows<ZoneEventRow> read =
            store->zoneEvents(QDateTime(from, QTime(0, 0)).toMSecsSinceEpoch(),
                              QDateTime(to.addDays(1), QTime(0, 0)).toMSecsSinceEpoch());
        if (read.failed)
            return unread(s, out, *read.failed);
        for (const ZoneEventRow& e : read.rows) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(e.ms);
            out.text((forProgram ? isoTime(at) : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                         .toUtf8()
                         .toStdString());
            for (const QString* t : {&e.zone, &e.output, &e.event, &e.from, &e.to, &e.reason})
                out.text(t->toUtf8().toStdString());
            out.end();
        }
        return ExitOk;
    }
    if (a.history.events) {
        const qint64 fromMs = QDateTime(from, QTime(0, 0)).toMSecsSinceEpoch();
        const qint64 toMs = QDateTime(to.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
        const bool forProgram = a.json || a.history.csvOut;
        RowWriter out(formOf(s), printer(s),
                      {{"time", forProgram ? 0 : 21},
                       {"station", 8},
                       {"event", 11},
                       {"to", 12},
                       {"value", 12},
                       {"limit", 12},
                       {"id", 0}});
        const StoreRows<EventRow> read = store->events(stations, fromMs, toMs);
        if (read.failed)
            return unread(s, out, *read.failed);
        for (const EventRow& e : read.rows) {
            const QDateTime at = QDateTime::fromMSecsSinceEpoch(e.ms);
            const QByteArray time =
                (forProgram ? isoTime(at) : at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                    .toUtf8();
            out.text(time.toStdString()).integer(e.station);
            out.text(e.kind.toStdString()).text(e.to.toStdString());
            // A value or limit that the event lacks goes out as NAN, so the id still lands in its
            // own column.
            out.number(e.value.value_or(NAN), 1).number(e.limit.value_or(NAN), 1);
            out.text(e.id.toStdString()).end();
        }
        return ExitOk;
    }
    if (a.history.zones) {
        RowWriter out(formOf(s), printer(s),
                      {{"zone", 16},
                       {"output", 16},
                       {"day", 12},
                       {"on_hours", 10},
                       {"starts", 8},
                       {"kwh", 10},
                       {"dli_sun", 9},
                       {"dli_lamps", 0}});
        // The bounds come from the record's day clock rather than from midnight, so that they fit
        // the days outputDays makes with the same clock.
        const qint64 fromS = light.clock.day(from).startS;
        const qint64 toS = light.clock.day(to).endS;
        const StoreRows<OutputMinuteRow> read = store->outputMinutes(fromS, toS);
        if (read.failed)
            return unread(s, out, *read.failed);
        // With the zones of --config, each lamps day's light from the sun and from the
        // lamps apart, the lamps' measured light taken out where they stood lit.
        const auto measured = lampsLightsBeside(a.config);
        // A failure to get the measured lamp light does not end the run here, as it does in a
        // replay: the map is left empty and the lamps' own column stays without figures.
        const QMap<QString, LampsLight> lamps = std::holds_alternative<QString>(measured)
                                                    ? QMap<QString, LampsLight>()
                                                    : std::get<QMap<QString, LampsLight>>(measured);
        std::map<QString, ZoneMinutes> minutes;
        for (const ZoneSettings& z : a.watch.zones) {
            // Read once per zone before the rows, so the loop below only looks up; a failure in
            // one zone ends the whole output.
            auto m = readZoneMinutes(*store, z, fromS, toS);
            if (const QString* why = std::get_if<QString>(&m))
                return unread(s, out, *why);
            minutes[z.name] = std::get<ZoneMinutes>(std::move(m));
        }
        for (const OutputDay& d : outputDays(read.rows, light.clock)) {
            out.text(d.zone.toStdString()).text(d.output.toStdString());
            out.text(d.date.toString(Qt::ISODate).toStdString());
            out.number(d.onSeconds / 3600, 4).integer(d.starts);
            out.number(d.energyWh ? *d.energyWh / 1000 : NAN, 3);
            // Both stay NAN for an output that is not a zone's lamps, or whose zone is not in the
            // configuration.
            double sun = NAN, fromLamps = NAN;
            const ZoneSettings* zone = nullptr;
            for (const ZoneSettings& z : a.watch.zones)
                if (z.name == d.zone && d.output.startsWith(QLatin1String("lamps")))
                    zone = &z;
            if (zone) {
                const auto found = lamps.constFind(zone->name);
                const LampsLight* l = found == lamps.cend() ? nullptr : &*found;
                if (const auto day = sunOfDay(minutes[zone->name], l, light, d.date)) {
                    // The sum has to start from 0, since NAN plus a number stays NAN; a day for
                    // which sunOfDay gives nothing keeps its NAN.
                    sun = 0;
                    for (double m : *day)
                        sun += m;
                }
                const auto lux = l ? l->meanAt(zone->stations) : std::nullopt;
                // The mean lux of the lamps times the seconds lit gives lux seconds, 5000 lux for
                // 3600 s being 18,000,000, which the lamps' own ppfdPerLux then turns into a light
                // integral. Without that source or a measurement there is no figure.
                if (lux && zone->lampsLightSource)
                    fromLamps =
                        lightIntegral(*lux * d.onSeconds, zone->lampsLightSource->ppfdPerLux);
            }
            out.number(sun, 3).number(fromLamps, 3);
            out.end();
        }
        return ExitOk;
    }
    if (a.history.every != QLatin1String("day")) {
        const qint64 fromS = QDateTime(from, QTime(0, 0)).toSecsSinceEpoch();
        const qint64 toS = QDateTime(to.addDays(1), QTime(0, 0)).toSecsSinceEpoch();
        StartTexts starts(s.args().json || s.args().history.csvOut);
        RowWriter out(formOf(s), printer(s),
                      {{"station", 8},
                       {"start", 25},
                       {"readings", 10},
                       {"seconds", 9},
                       {"min", 11},
                       {"mean", 11},
                       {"max", 11}});
        // Declared after out and starts, which its function uses by reference, so it is destroyed
        // before them.
        PrintAside<SpanRow> print([&](const SpanRow& r) {
            out.integer(r.station).text(starts.of(r.startS)).integer(r.light.readings);
            out.number(r.light.seconds, 1).number(r.light.min, 3).number(r.light.mean(), 3);
            out.number(r.light.max, 3).end();
        });
        // Rows arrive one by one through the callback, so a failure can come after some have been
        // handed on.
        const auto failed =
            store->spans(a.history.every == QLatin1String("minute") ? RecordStore::Span::Minute
                                                                    : RecordStore::Span::Hour,
                         stations, fromS, toS, [&](const SpanRow& r) { print.add(r); });
        // Has to come before out is used again, also on failure: unread asks the writer how much
        // was printed, and any rows still waiting in print would be missing from that count.
        print.finish();
        if (failed)
            return unread(s, out, *failed);
        return ExitOk;
    }
    RowWriter out(formOf(s), printer(s),
                  {{"station", 8},
                   {"day", 12},
                   {"readings", 10},
                   {"coverage", 10},
                   {"partial", 9},
                   {"saturated_minutes", 19},
                   {"lux_hours", 11},
                   {"dli", 8},
                   {"source", 14},
                   {"target", 8},
                   {"shortfall", 10}});
    const StoreRows<DayRow> read = growDays(*store, stations, from, to, light.clock);
    if (read.failed)
        return unread(s, out, *read.failed);
    for (const DayRow& d : read.rows) {
        const DayLight day = dayLight(d, light);
        const QByteArray date = d.date.toString(Qt::ISODate).toLatin1();
        const QByteArray source = light.sources.of(d.station).name.toUtf8();
        out.integer(d.station).text(date.toStdString()).integer(d.light.readings);
        out.number(coverageFloor(day.coverage), 4)
            .yesNo(day.partial)
            .integer(day.saturatedMinutes)
            .number(d.light.luxHours(), 1)
            .number(day.dli, 3);
        // A shortfall is shown only along with a target; without one both cells are NAN, so a
        // plain number cannot be read as a target met.
        out.text(source.toStdString())
            .number(day.target.value_or(NAN), 1)
            .number(day.target ? day.shortfall : NAN, 3);
        out.end();
    }
    return ExitOk;
}

} // namespace command
