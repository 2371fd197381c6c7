/*
 * Renders the state of a running bus watch as Prometheus text, in two halves. Metrics::facts
 * collects values from the board, the bus, the judge, the light record and the server into a
 * MetricsFacts; metricsText then turns those facts into metric families without going back to the
 * board. Families holds the families while samples are added and serialises them at the end. The
 * facts are partly a view: the station figures and the served wait are pointers into the bus and
 * the server, so they must be rendered while those objects live, as exposition does by running
 * both halves in one go.
 */
#include "monitor/metrics.h"

#include "judge/sitejudge.h"
#include "master/stationstate.h"
#include "server/busserver.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <deque>
#include <prometheus/metric_family.h>
#include <prometheus/text_serializer.h>

namespace {

using prometheus::ClientMetric;
using prometheus::MetricFamily;
using prometheus::MetricType;

// Seconds, for response times and waits that reach from a few milliseconds to the timeout.
const std::vector<double> TimeBuckets = {0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2};

// Collects the families of one exposition. The order of use is family() for a reference, then
// gauge, counter or histogram to add samples to it, then text(). Each call of family() makes a new
// entry, even for a name already used, so a name must be asked for once and its reference kept for
// all its samples.
class Families {
public:
    explicit Families(const QString& port) : port_(port.toStdString()) {}

    // The name and help are copied into the family's own strings, so the pointers need to last
    // only for the call.
    MetricFamily& family(const char* name, const char* help, MetricType type)
    {
        families_.push_back({name, help, type, {}});
        return families_.back();
    }
    // A sample's labels: the port and those given, by name, as a registry orders them.
    std::vector<ClientMetric::Label> labels(std::vector<ClientMetric::Label> more = {}) const
    {
        // The list is taken by value, so the caller's labels stay as they were. A register sample
        // of a station comes out as port, register, station.
        more.push_back({"port", port_});
        std::sort(more.begin(), more.end());
        return more;
    }
    std::vector<ClientMetric::Label> labels(int station,
                                            std::vector<ClientMetric::Label> more = {}) const
    {
        // Where the station is inserted does not matter, because the overload called next sorts
        // the whole list.
        more.insert(more.begin(), {"station", std::to_string(station)});
        return labels(std::move(more));
    }
    // The serialiser picks the value to write by the family's type, not the sample's. A family
    // filled here must have been made as a Gauge; in a Counter family this value would be passed
    // over and 0 written.
    static void gauge(MetricFamily& f, std::vector<ClientMetric::Label> labels, double value)
    {
        ClientMetric m;
        m.label = std::move(labels);
        m.gauge.value = value;
        f.metric.push_back(std::move(m));
    }
    // The value is the running total as its owner keeps it, not an increment, since the families
    // are built anew for each exposition.
    static void counter(MetricFamily& f, std::vector<ClientMetric::Label> labels, double value)
    {
        ClientMetric m;
        m.label = std::move(labels);
        m.counter.value = value;
        f.metric.push_back(std::move(m));
    }
    // Converts from the milliseconds that ResponseTimes keeps to the seconds of the metric.
    // Prometheus buckets are cumulative, each counting all the samples up to its bound. With times
    // of 3, 15 and 3000 ms, the 0.005 and 0.01 buckets hold 1, those from 0.02 to 2 hold 2, and
    // the infinite one holds 3.
    static void histogram(MetricFamily& f, std::vector<ClientMetric::Label> labels,
                          const ResponseTimes& ms)
    {
        ClientMetric m;
        m.label = std::move(labels);
        m.histogram.sample_count = std::uint64_t(ms.count());
        m.histogram.sample_sum = ms.sum() / 1000;
        std::vector<double> boundsMs;
        for (double bound : TimeBuckets)
            boundsMs.push_back(bound * 1000);
        // One count for each bound, in the order of the bounds, is relied on here: the loop pairs
        // counts[i] with TimeBuckets[i].
        const std::vector<qint64> counts = ms.countsAtMost(boundsMs);
        for (size_t i = 0; i < TimeBuckets.size(); ++i)
            m.histogram.bucket.push_back({std::uint64_t(counts[i]), TimeBuckets[i]});
        // The format wants a last bucket without a bound, equal to sample_count; without it the
        // 3000 ms reply above would be in no bucket.
        m.histogram.bucket.push_back({std::uint64_t(ms.count()), INFINITY});
        f.metric.push_back(std::move(m));
    }
    // Families are written in the order they were asked for, and their samples in the order they
    // were added.
    QByteArray text() const
    {
        // A family with no sample says nothing.
        std::vector<MetricFamily> said;
        for (const MetricFamily& f : families_)
            if (!f.metric.empty())
                said.push_back(f);
        return QByteArray::fromStdString(prometheus::TextSerializer().Serialize(said));
    }

private:
    std::string port_;
    std::deque<MetricFamily> families_; // a family handed out stays where it is
};

} // namespace

namespace {

// Each zone's mode and fallback, and each of its outputs' state, fault, starts and the
// time its protection holds it still: a zone's labels, and an output's.
void zoneFamilies(Families& all, const MetricsFacts& facts)
{
    // Empty families would be dropped by text() in any case; leaving early spares building them.
    if (facts.zones.isEmpty())
        return;
    // The port is added by all.labels, so a zone's sample carries port and zone, and an output's
    // carries output, port and zone.
    const auto zone = [&](const ZoneView& z, std::vector<ClientMetric::Label> more = {}) {
        more.push_back({"zone", z.name.toStdString()});
        return all.labels(std::move(more));
    };
    const auto output = [&](const ZoneView& z, const ZoneView::Output& o) {
        return zone(z, {{"output", zoneOutputKey(o.which)}});
    };
    MetricFamily& live = all.family("qh74t20_zone_live",
                                    "1 while the zone writes its outputs, 0 while it is advisory",
                                    MetricType::Gauge);
    MetricFamily& back = all.family(
        "qh74t20_zone_falling_back",
        "1 while the zone cannot be believed and its fallback runs its lamps", MetricType::Gauge);
    MetricFamily& on = all.family(
        "qh74t20_zone_output_on",
        "1 for an output on (lamps lit, shade closed), 0 off; in advisory as it would stand; NaN "
        "before it is known",
        MetricType::Gauge);
    MetricFamily& fault = all.family(
        "qh74t20_zone_output_fault",
        "1 while the output cannot be believed (a read back that disagrees, a board that does "
        "not answer)",
        MetricType::Gauge);
    MetricFamily& starts =
        all.family("qh74t20_zone_output_starts", "Times the output was switched on this grow day",
                   MetricType::Gauge);
    MetricFamily& onToday = all.family(
        "qh74t20_zone_output_on_seconds",
        "Seconds the output stood on this grow day (the lamps lit, the shade closed)",
        MetricType::Gauge);
    MetricFamily& locked = all.family(
        "qh74t20_zone_output_lockout_seconds",
        "Seconds protection still keeps the output as it stands (the restrike lockout, the "
        "least time on, the shade's least cycle); 0 when it does not",
        MetricType::Gauge);
    // The families are made before this loop so that all zones add to the same ones; made inside
    // it, each would be repeated for every zone.
    for (const ZoneView& z : facts.zones) {
        Families::gauge(live, zone(z), z.mode == ZoneMode::Live ? 1 : 0);
        Families::gauge(back, zone(z), z.fallingBack ? 1 : 0);
        for (const ZoneView::Output& o : z.outputs) {
            // The state has three values: the outer test asks whether it is known at all, the
            // inner one whether it is on. An unknown output must not be written as 0, which would
            // say it is off.
            Families::gauge(on, output(z, o), o.memory.on ? (*o.memory.on ? 1 : 0) : NAN);
            Families::gauge(fault, output(z, o), o.fault.isEmpty() ? 0 : 1);
            // The count belongs to the day in startsDay. If 3 starts were counted yesterday and
            // none has come since, the memory still holds 3 but the sample is 0.
            Families::gauge(starts, output(z, o),
                            o.memory.startsDay == facts.growDay ? o.memory.starts : 0);
            Families::gauge(onToday, output(z, o), o.onSecondsToday);
            // blockedUntilS is a point in time, turned here into seconds left. Blocked until 1000,
            // the output has 60 left at 940; at 1100 the difference is -100 and the floor makes it
            // 0.
            const qint64 left = o.decision.blockedUntilS
                                    ? std::max<qint64>(0, *o.decision.blockedUntilS - facts.nowS)
                                    : 0;
            Families::gauge(locked, output(z, o), double(left));
        }
    }
}

} // namespace

// Works from the facts alone, so the same facts give the same text. Optional parts that are absent
// (light record, judge, webhooks, server) leave their families out, so a scrape can tell "not in
// use" from a zero. The order of the family() calls is the order of the text, and stations come in
// rising number, the order of the map.
QByteArray metricsText(const MetricsFacts& facts)
{
    Families all(facts.port);
    MetricFamily& lux =
        all.family("qh74t20_illuminance_lux", "Illuminance, scaled by the sensor's decimal point",
                   MetricType::Gauge);
    MetricFamily& registers = all.family(
        "qh74t20_register", "A holding register of the sensor as last read, the offset signed",
        MetricType::Gauge);
    MetricFamily& last =
        all.family("qh74t20_last_reading_timestamp_seconds",
                   "When the station was last read, in seconds since the epoch", MetricType::Gauge);
    MetricFamily& requests =
        all.family("qh74t20_requests_total", "Frames sent to the station, retries included",
                   MetricType::Counter);
    MetricFamily& replies =
        all.family("qh74t20_replies_total", "Whole replies from the station", MetricType::Counter);
    MetricFamily& noReplies = all.family(
        "qh74t20_no_replies_total", "Requests the station did not answer", MetricType::Counter);
    MetricFamily& rejected = all.family(
        "qh74t20_rejected_replies_total",
        "Replies rejected: bad CRC, another station or function, too short, or a Modbus exception",
        MetricType::Counter);
    MetricFamily& response =
        all.family("qh74t20_response_seconds", "From a request handed to the port to its reply",
                   MetricType::Histogram);
    // The number of misses in the help is taken from the constant, so the text follows it when it
    // changes. Being static, the string is put together once.
    static const std::string upHelp = "1 while the station answers, 0 once it has missed " +
                                      std::to_string(StationFigures::MissedBeforeAway) +
                                      " requests in a row or has never answered";
    MetricFamily& up = all.family("qh74t20_up", upHelp.c_str(), MetricType::Gauge);
    for (const auto& [n, s] : facts.stations) {
        // The pointer is followed without a test: whoever fills the facts must set figures for
        // every station in the map, as Metrics::facts does.
        const StationFigures& f = *s.figures;
        Families::gauge(up, all.labels(n), f.answering() ? 1 : 0);
        Families::counter(requests, all.labels(n), double(f.requests));
        Families::counter(replies, all.labels(n), double(f.replies));
        Families::counter(noReplies, all.labels(n), double(f.noReply));
        // Each reason gets its own series, zeros included, so a rate over it has a start before
        // the first rejection.
        const std::pair<ReplyClass, qint64> reasons[] = {{ReplyClass::BadCrc, f.badCrc},
                                                         {ReplyClass::Foreign, f.foreign},
                                                         {ReplyClass::TooShort, f.tooShort},
                                                         {ReplyClass::Exception, f.exception}};
        for (const auto& [how, count] : reasons)
            Families::counter(rejected, all.labels(n, {{"reason", replyClassKey(how)}}),
                              double(count));
        Families::histogram(response, all.labels(n), f.times);
        // What stands above is known from the first request on; what follows needs a reading. A
        // station that has never been read thus has qh74t20_up and its counters, but no lux,
        // register or timestamp sample.
        if (!s.last)
            continue;
        // A station away has no illuminance now; its last one is in the last reading's time.
        Families::gauge(lux, all.labels(n),
                        s.last->lux && f.answering() ? s.last->lux->value() : NAN);
        // The cast comes before the division, so the milliseconds survive as a fraction: 1500
        // becomes 1.5.
        Families::gauge(last, all.labels(n), double(s.last->time.toMSecsSinceEpoch()) / 1000);
        // A register not read yet has no sample, since a 0 could be taken for its content.
        // registerValue gets the index with the raw word because how the word is read depends on
        // the register.
        for (int reg = 0; reg < RegisterCount; ++reg)
            if (const auto value = s.registers[size_t(reg)])
                Families::gauge(registers, all.labels(n, {{"register", registerKey(reg)}}),
                                registerValue(reg, *value));
    }
    // From here to the log lines the facts belong to the whole line: one sample each with just the
    // port as label, so the family is used in place and its reference not kept.
    Families::gauge(all.family("qh74t20_line_up",
                               "1 while the line is open, 0 while it is away or being opened",
                               MetricType::Gauge),
                    all.labels(), facts.lineUp ? 1 : 0);
    Families::counter(all.family("qh74t20_line_reopened_total",
                                 "Times the line was opened again after it failed",
                                 MetricType::Counter),
                      all.labels(), double(facts.lineReopened));
    Families::gauge(
        all.family("qh74t20_readings_per_second",
                   "Readings a second over the last few seconds, 0 while the line is away",
                   MetricType::Gauge),
        all.labels(), facts.readingsPerSecond);
    Families::counter(all.family("qh74t20_log_lines_lost_total",
                                 "Readings the CSV log could not take", MetricType::Counter),
                      all.labels(), double(facts.logLinesLost));
    // The record can be there while a single station has no light, so the loop tests each station
    // as well.
    if (facts.record) {
        MetricFamily& today = all.family(
            "qh74t20_light_integral_today_moles_per_square_meter",
            "The daily light integral so far today, estimated from lux by the station's light "
            "source; back to 0 at the day's start",
            MetricType::Gauge);
        MetricFamily& yesterday =
            all.family("qh74t20_light_integral_yesterday_moles_per_square_meter",
                       "The daily light integral of the day before, as covered", MetricType::Gauge);
        MetricFamily& target =
            all.family("qh74t20_light_integral_target_moles_per_square_meter",
                       "The daily light integral the station should reach", MetricType::Gauge);
        MetricFamily& coverage =
            all.family("qh74t20_light_coverage_today_ratio",
                       "The part of today so far that readings covered; a day under 1 is partial",
                       MetricType::Gauge);
        for (const auto& [n, s] : facts.stations) {
            if (!s.light)
                continue;
            Families::gauge(today, all.labels(n), s.light->soFar.dli);
            Families::gauge(yesterday, all.labels(n), s.light->yesterday.dli);
            Families::gauge(coverage, all.labels(n), s.light->soFar.coverage);
            // No target means no sample; a 0 would read as a target that any day reaches.
            if (s.light->soFar.target)
                Families::gauge(target, all.labels(n), *s.light->soFar.target);
        }
        Families::counter(
            all.family("qh74t20_history_write_failures_total",
                       "Writes of the light record that failed and wait to be tried again",
                       MetricType::Counter),
            all.labels(), double(facts.record->writesFailed));
        Families::gauge(
            all.family("qh74t20_history_rows_waiting",
                       "Rows of the light record (a station's minute each) waiting to be written",
                       MetricType::Gauge),
            all.labels(), double(facts.record->minutesWaiting));
        Families::counter(
            all.family("qh74t20_history_rows_lost_total",
                       "Rows of the light record let go after waiting too long to be written",
                       MetricType::Counter),
            all.labels(), double(facts.record->minutesLost));
    }
    MetricFamily& state = all.family(
        "qh74t20_station_state",
        "1 for the state the station is in (answering, away, never, frozen, saturated), 0 for "
        "the others",
        MetricType::Gauge);
    // One series for each state of each station, with 1 at the one that holds. When a station goes
    // from answering to frozen, the answering series drops to 0 and does not just vanish, so a
    // query on either sees the change.
    for (const auto& [n, s] : facts.stations)
        for (const StationStateKey& k : StationStates)
            Families::gauge(state, all.labels(n, {{"state", k.key}}), s.state == k.state ? 1 : 0);
    MetricFamily& since =
        all.family("qh74t20_station_state_since_timestamp_seconds",
                   "When the station came to the state it is in", MetricType::Gauge);
    for (const auto& [n, s] : facts.stations)
        if (s.stateSinceMs)
            Families::gauge(since, all.labels(n), double(*s.stateSinceMs) / 1000);
    // Without a judge nothing is said about alarms, because zeros would claim that the stations
    // were judged and found normal.
    if (facts.judged) {
        MetricFamily& active = all.family(
            "qh74t20_alarm_active",
            "1 while the station is off-normal (high, low) or in fault (frozen, saturated, away)",
            MetricType::Gauge);
        // Several kinds can be 1 at once for a station, unlike the state above. Kinds that do not
        // hold are written as 0, so an alert on them resolves.
        for (const auto& [n, s] : facts.stations)
            for (StationEvent::Kind kind : EventKinds)
                Families::gauge(active, all.labels(n, {{"kind", eventKindKey(kind)}}),
                                s.active.contains(kind) ? 1 : 0);
        MetricFamily& events = all.family(
            "qh74t20_events_total",
            "The stations' events, by kind and what they went to (off-normal, fault, normal)",
            MetricType::Counter);
        // These counts carry no station label: they are totals over the stations, by kind and
        // target only.
        for (const auto& [kind, to, count] : facts.judged->events)
            Families::counter(events, all.labels({{"kind", kind}, {"to", to}}), double(count));
        // The reference binds to the optional inside judged, and the condition tests whether it
        // holds counts.
        if (const auto& hooks = facts.judged->webhooks) {
            Families::counter(all.family("qh74t20_webhook_deliveries_total",
                                         "Events a webhook took", MetricType::Counter),
                              all.labels(), double(hooks->delivered));
            Families::counter(all.family("qh74t20_webhook_failures_total",
                                         "Tries to deliver an event to a webhook that failed, "
                                         "each tried again",
                                         MetricType::Counter),
                              all.labels(), double(hooks->failures));
            Families::counter(all.family("qh74t20_webhook_dropped_total",
                                         "Events dropped from a webhook's full queue",
                                         MetricType::Counter),
                              all.labels(), double(hooks->dropped));
            Families::gauge(all.family("qh74t20_webhook_events_waiting",
                                       "Events waiting for a webhook to take them",
                                       MetricType::Gauge),
                            all.labels(), double(hooks->waiting));
        }
    }
    zoneFamilies(all, facts);
    // servedWait is followed below on the strength of served alone, so the two must be set
    // together, as Metrics::facts does under one test of the server.
    if (facts.served) {
        MetricFamily& served =
            all.family("qh74t20_served_requests_total",
                       "Modbus TCP requests of other masters answered, by how: reply, cached (the "
                       "cache's hits), exception, no_reply, line_away, busy, refused",
                       MetricType::Counter);
        for (const auto& [outcome, count] : *facts.served)
            Families::counter(served, all.labels({{"outcome", outcome}}), double(count));
        Families::histogram(all.family("qh74t20_served_wait_seconds",
                                       "Time a served request waited for the line",
                                       MetricType::Histogram),
                            all.labels(), *facts.servedWait);
    }
    // Has to come last, as samples added after it would not be in the text.
    return all.text();
}

// The board is kept by reference and must outlive this object. logLinesLost may be an empty
// function, which facts() counts as 0 lines lost.
Metrics::Metrics(const BusBoard& board, std::function<qint64()> logLinesLost)
    : board_(board), logLinesLost_(std::move(logLinesLost))
{
}

// Takes a fresh set of facts at each call and stores nothing here. Parts the board does not have
// come back as null pointers and leave their optionals empty, which metricsText turns into absent
// families or samples.
MetricsFacts Metrics::facts() const
{
    MetricsFacts f;
    const BusScheduler& bus = board_.bus();
    f.port = board_.master().device();
    for (int n : bus.settings().stations) {
        // The subscript creates the entry, so each station in the settings is in the map even
        // before it has answered. The reference holds while others are added, as std::map does not
        // move its elements.
        MetricsFacts::Station& s = f.stations[n];
        // A pointer to the bus's own figures, not a copy: counts that change before rendering show
        // in the text.
        s.figures = &bus.figures(n);
        // While the board does not know the station, last and registers stay empty, and
        // metricsText stops after the counters.
        if (const BusBoard::Station* known = board_.station(n)) {
            s.last = known->last;
            s.registers = known->registers;
        }
        if (const LightRecord* record = board_.record())
            s.light = record->light(n, QDateTime::currentSecsSinceEpoch());
        s.state = board_.stateOf(n);
        s.stateSinceMs = board_.stateSinceMs(n);
        // Only problems that hold now are listed, and a station the judge does not know has none,
        // so its alarms read 0.
        if (const SiteJudge* judge = board_.judge())
            if (const StationJudge* j = judge->station(n))
                for (const StationJudge::Problem& p : j->problems())
                    s.active << p.kind;
    }
    if (const SiteJudge* judge = board_.judge()) {
        MetricsFacts::Judged judged;
        // Goes through every pair of kind and target but keeps only counts above zero, so a pair
        // that never occurs gets no series. One that does occur first appears with its first
        // event.
        for (StationEvent::Kind kind : EventKinds)
            for (StationEvent::To to : EventTos)
                if (const qint64 n = judge->count(kind, to))
                    judged.events.emplace_back(eventKindKey(kind), eventToKey(to), n);
        // The webhooks are looked at only with a judge, since their counts travel inside judged.
        if (const AlarmWebhooks* hooks = board_.webhooks())
            judged.webhooks = hooks->counts();
        f.judged = judged;
    }
    if (const LightRecord* record = board_.record())
        f.record = MetricsFacts::Record{record->writesFailed(), qint64(record->waiting()),
                                        record->minutesLost()};
    // The zones come over as the board gives them; the day and second set next are what
    // zoneFamilies measures their starts and lockouts against.
    f.zones = board_.zones();
    f.nowS = QDateTime::currentSecsSinceEpoch();
    // Needs nowS from the line before. The record's clock decides where a day begins; with no
    // record, a default DayClock does. A zone's starts show only while their startsDay equals this
    // date.
    f.growDay =
        (board_.record() ? board_.record()->settings().clock : DayClock()).dayOf(f.nowS).date;
    f.lineUp = bus.lineIsOpen();
    f.lineReopened = board_.lineReopened();
    f.readingsPerSecond = board_.readingsPerSecond();
    // Calling an empty std::function throws, hence the test.
    f.logLinesLost = logLinesLost_ ? logLinesLost_() : 0;
    if (const BusServer* server = board_.server()) {
        // Makes the list present though still empty, which is what tells metricsText that there is
        // a server. Outcomes with a count of 0 are kept, unlike the events above.
        f.served.emplace();
        for (BusServer::Outcome o : BusServer::Outcomes)
            f.served->push_back({BusServer::key(o), server->count(o)});
        // Points into the server, like the figures of the bus, so the facts must not outlive it.
        f.servedWait = &server->waited();
    }
    return f;
}
