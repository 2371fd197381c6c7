/*
 * Turns the URL query of a history request into a checked HistoryQuery and answers it with a JSON
 * object of arrays on one time axis. historyQuery comes first: it bounds the span, and
 * historyDocument takes that span without checking it again. Depending on the query, a document is
 * built from fixed steps of a minute or an hour, or from grow days. Both builders fix the axis
 * from nowS, read the rows of all the stations at once, index them by station and time, then walk
 * the axis for each station, so that each array is as long as the labels. An error travels as the
 * QString alternative of the result.
 */
#include "monitor/lightdocuments.h"

#include "sensor/reading.h"
#include "sensor/stationlist.h"

#include <QDateTime>
#include <QJsonArray>
#include <cmath>
#include <map>

namespace {

// JSON has no NaN or infinity, so a value that is not finite becomes null. The scale sets the
// decimals: with 10, 123.456 goes to 1234.56, then 1235, then 123.5.
QJsonValue rounded(double v, double scale)
{
    return std::isfinite(v) ? QJsonValue(std::round(v * scale) / scale) : QJsonValue();
}

// Builds the minute and hour documents on a grid of whole steps counted from the epoch; q.span is
// in hours here.
std::variant<QJsonObject, QString> spansDocument(const RecordStore& store,
                                                 const RecordSnapshot& record,
                                                 const HistoryQuery& q, qint64 nowS)
{
    const bool minutes = q.every == HistoryQuery::Every::Minute;
    const qint64 step = minutes ? 60 : 3600;
    // The end is exclusive. With nowS 7265 and a step of 60, to is 7320 and the last slot starts
    // at 7260, the minute now running.
    const qint64 to = nowS / step * step + step; // the span now in it, as far as it goes
    const qint64 from = to - qint64(q.span) * 3600;
    // The division is exact, since a span of whole hours is a multiple of either step: 24 hours by
    // the minute make 1440 slots. The label loop below must yield the same number.
    const qsizetype count = qsizetype((to - from) / step);
    QJsonArray labels;
    // The steps are whole hours of UTC, so in a zone half an hour off it the hourly labels read
    // HH:30.
    for (qint64 t = from; t < to; t += step)
        labels << QDateTime::fromSecsSinceEpoch(t).toString(
            minutes ? QStringLiteral("HH:mm") : QStringLiteral("MM-dd HH:mm"));
    std::map<int, std::map<qint64, Exposure>> byStation;
    // The snapshot takes part in the minute read only; hour rows are asked of the store directly.
    const StoreRows<SpanRow> read =
        minutes ? record.minutes(store, q.stations, from, to) : store.hours(q.stations, from, to);
    if (read.failed)
        return *read.failed;
    // Rows that share a station and a start are added together, not replaced.
    for (const SpanRow& r : read.rows)
        byStation[r.station][r.startS] += r.light;
    QJsonArray stations;
    for (int station : q.stations) {
        // The lookup creates an empty map for a station without rows, so it still appears in the
        // document, with nulls all along.
        const std::map<qint64, Exposure>& spans = byStation[station];
        QJsonArray mean, min, max;
        for (qsizetype i = 0; i < count; ++i) {
            // A row is found only if its start falls exactly on the grid, which is why from has to
            // be a multiple of the step.
            const auto it = spans.find(from + i * step);
            if (it == spans.end() || it->second.seconds <= 0) {
                mean << QJsonValue();
                min << QJsonValue();
                max << QJsonValue();
                continue;
            }
            mean << rounded(it->second.mean(), 10);
            min << rounded(it->second.min, 10);
            max << rounded(it->second.max, 10);
        }
        stations << QJsonObject{{"station", station}, {"mean", mean}, {"min", min}, {"max", max}};
    }
    // With from and step_s a reader can place any slot: slot i starts i * step_s seconds after
    // from.
    return QJsonObject{{"every", minutes ? "minute" : "hour"},
                       {"step_s", step},
                       {"from", isoTime(QDateTime::fromSecsSinceEpoch(from))},
                       {"labels", labels},
                       {"stations", stations}};
}

// Builds the day document by calendar date of the grow day; q.span is in days here, and both first
// and last belong to it.
std::variant<QJsonObject, QString> daysDocument(const RecordStore& store,
                                                const RecordSnapshot& record, const HistoryQuery& q,
                                                qint64 nowS)
{
    const LightSettings& settings = record.settings;
    const QDate last = settings.clock.dayOf(nowS).date;
    // Today counts as one of the days: a span of 14 ending on the 14th starts on the 1st, 13 days
    // back.
    const QDate first = last.addDays(1 - q.span);
    std::map<std::pair<int, QDate>, DayRow> byDay;
    const StoreRows<DayRow> read = record.days(store, q.stations, first, last);
    if (read.failed)
        return *read.failed;
    // Unlike the spans above, a second row for the same station and date would replace the first.
    for (const DayRow& d : read.rows)
        byDay[{d.station, d.date}] = d;
    QJsonArray labels;
    for (QDate d = first; d <= last; d = d.addDays(1))
        labels << d.toString(QStringLiteral("MM-dd"));
    QJsonArray stations;
    for (int station : q.stations) {
        QJsonArray dli, coverage, partial, saturated;
        for (QDate d = first; d <= last; d = d.addDays(1)) {
            const auto it = byDay.find({station, d});
            // An uncovered day has an unknown integral, hence null, but its coverage is truly 0,
            // so that array and the saturated minutes stay numeric.
            if (it == byDay.end() || it->second.light.seconds <= 0) {
                dli << QJsonValue();
                coverage << 0;
                partial << true;
                saturated << 0;
                continue;
            }
            // Today is measured against the part of it gone.
            const qint64 length =
                d == last ? std::max<qint64>(1, nowS - it->second.startS) : it->second.lengthS;
            // For today, six hours in, length is 21600 and not the whole day's, so the morning is
            // not judged as a mostly missing day. The floor of 1 keeps it above zero in the day's
            // first second.
            const DayLight day = dayLight(station, it->second.light, length, settings);
            dli << rounded(day.dli, 1000);
            coverage << rounded(day.coverage, 1000);
            partial << day.partial;
            saturated << day.saturatedMinutes;
        }
        // A station without a target gets null, which a chart can tell from a target of 0.
        const auto target = settings.targets.of(station);
        stations << QJsonObject{{"station", station},
                                {"source", settings.sources.of(station).name},
                                {"target", target ? QJsonValue(*target) : QJsonValue()},
                                {"dli", dli},
                                {"coverage", coverage},
                                {"partial", partial},
                                {"saturated_minutes", saturated}};
    }
    return QJsonObject{{"every", "day"},
                       {"first", first.toString(Qt::ISODate)},
                       {"day_start", settings.clock.start().toString(QStringLiteral("HH:mm"))},
                       {"labels", labels},
                       {"stations", stations}};
}

} // namespace

// Checks the parameters in turn and returns the text for the first wrong one. Only the span key
// that fits the step is looked at, so hours is ignored when every is day.
std::variant<HistoryQuery, QString> historyQuery(const QUrlQuery& url, const QList<int>& watched)
{
    HistoryQuery q;
    const QString every = url.queryItemValue(QStringLiteral("every"));
    if (every.isEmpty() || every == QLatin1String("minute"))
        q.every = HistoryQuery::Every::Minute;
    else if (every == QLatin1String("hour"))
        q.every = HistoryQuery::Every::Hour;
    else if (every == QLatin1String("day"))
        q.every = HistoryQuery::Every::Day;
    else
        return QStringLiteral("every is minute, hour or day");
    const bool days = q.every == HistoryQuery::Every::Day;
    const char* key = days ? "days" : "hours";
    // The limits bound the length of the arrays: 72 hours are 4320 minute slots, and 1488 hours
    // are 62 days.
    const int most = days ? 400 : q.every == HistoryQuery::Every::Minute ? 72 : 1488;
    q.span = days ? 14 : q.every == HistoryQuery::Every::Minute ? 24 : 168;
    // Presence is tested apart from the value, so an empty "hours=" is refused by toInt and does
    // not fall back to the default.
    if (url.hasQueryItem(QLatin1String(key))) {
        bool ok = false;
        q.span = url.queryItemValue(QLatin1String(key)).toInt(&ok);
        if (!ok || q.span < 1 || q.span > most)
            return QStringLiteral("%1 is 1 to %2").arg(QLatin1String(key)).arg(most);
    }
    // A station list in the URL replaces the watched stations as a whole; it does not add to them.
    q.stations = watched;
    if (url.hasQueryItem(QStringLiteral("station"))) {
        const auto stations = parseStationList(url.queryItemValue(QStringLiteral("station")));
        if (const auto* wrong = std::get_if<StationListError>(&stations))
            return QStringLiteral("station: ") + englishText(*wrong);
        q.stations = std::get<QList<int>>(stations);
    }
    return q;
}

std::variant<QJsonObject, QString> historyDocument(const RecordStore& store,
                                                   const RecordSnapshot& record,
                                                   const HistoryQuery& query, qint64 nowS)
{
    // Minutes and hours share a builder because they differ only in step, label format and where
    // the rows are read.
    return query.every == HistoryQuery::Every::Day ? daysDocument(store, record, query, nowS)
                                                   : spansDocument(store, record, query, nowS);
}
