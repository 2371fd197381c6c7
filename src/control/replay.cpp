/*
 * Runs a zone's decision over recorded minutes and adds up, day by day, what it would have
 * switched and how much light that would have given. replayZone reads the record into ZoneMinutes,
 * whose eachMinute feeds ZoneReplay::minute in steps of 60 s. Each step asks decide(), applies the
 * switches to the output memories and adds the minute's light to current_; endDay then closes the
 * day into days_ and the sun history. finish() has to come last, since the day still open is
 * closed there.
 */
#include "control/replay.h"

#include <algorithm>
#include <limits>

namespace {

// As the decision's own: a day this close to its target reached it.
constexpr double Tolerance = 0.005;

} // namespace

// The mean keeps the longer of the two delays, so that both the lamps' and the shade's span can be
// asked of it. It reads zone_, not the parameter, which has been moved from by then.
ZoneReplay::ZoneReplay(ZoneSettings zone, LightSettings light, std::optional<LampsLight> lamps,
                       QDate reportFrom)
    : zone_(std::move(zone)), light_(std::move(light)), lamps_(std::move(lamps)),
      reportFrom_(reportFrom), mean_(std::max(zone_.lampsDelayS, zone_.shadeDelayS))
{
    // Without a measured lamp light and its factor from lux, lampsPpfd_ stays empty: the replayed
    // lamps then count seconds but add no mol.
    if (lamps_ && zone_.lampsLightSource)
        if (const auto lux = lamps_->meanAt(zone_.stations))
            lampsPpfd_ = *lux * zone_.lampsLightSource->ppfdPerLux;
    // The replay begins with its outputs off and free to switch, as a zone newly set up.
    lampsMemory_.on = false;
    shadeMemory_.on = false;
}

void ZoneReplay::say(qint64 s, ZoneOutput output, std::optional<bool> to, const QString& reason)
{
    current_.switches << ReplaySwitch{s, output, to, reason};
}

// A change implies a want, because protect() returns before setting it when there is none, so
// *d.want may be read. Lamps count a start when they go on; the shade counts a move either way.
void ZoneReplay::step(OutputMemory& memory, const OutputDecision& d, ZoneOutput output, qint64 nowS)
{
    if (!d.change)
        return;
    memory = afterSwitch(memory, *d.want, nowS, day_.date);
    if (output == ZoneOutput::Lamps && *d.want)
        ++current_.starts;
    if (output == ZoneOutput::Shade)
        ++current_.shadeMoves;
    say(nowS, output, d.want, d.reason);
}

void ZoneReplay::minute(qint64 startS, std::span<const SpanRow> stations, double lampsOnSeconds)
{
    // The first minute finds no day open and ends none. Otherwise the old day is ended before
    // day_, current_ and sunByMinute_ are replaced, because endDay reads them.
    if (day_.date.isNull() || startS >= day_.endS || startS < day_.startS) {
        if (!day_.date.isNull())
            endDay();
        day_ = light_.clock.dayOf(startS);
        current_ = ReplayDay{};
        current_.date = day_.date;
        current_.target = zone_.dliTarget;
        // One slot a minute, so a day of 23 hours gets 1380. A minute not seen stays at 0.
        sunByMinute_ = QList<double>(day_.lengthS() / 60, 0.0);
        seenToday_ = false;
    }

    // The decision at the minute's start, on the light seen until then, as the watch's
    // is at each of its seconds.
    ZoneInputs in;
    in.nowS = startS;
    in.growDay = day_.date;
    in.lampsMean = mean_.over(startS * 1000, zone_.lampsDelayS);
    in.shadeMean = mean_.over(startS * 1000, zone_.shadeDelayS);
    // Light seen once and then not: the stations away. Before the first, the zone is only
    // starting, as a watch's is before its first readings, and nothing is known yet.
    if (seenS_ && *seenS_ < startS)
        in.fault = QStringLiteral("no station of the zone is believed");
    in.dayEndS = day_.endS;
    in.dliSoFar = current_.mol();
    in.lampsPpfd = lampsPpfd_;
    const auto window = zone_.lampsWindow ? zone_.lampsWindow->around(startS)
                                          : std::optional<std::pair<qint64, qint64>>();
    // The sun of recent days, asked only where the sum is asked: in the window, short.
    if (window && zone_.dliTarget && current_.mol() < *zone_.dliTarget) {
        // The history counts seconds from each day's start, so instants are made relative to this
        // one's: with a day from midnight, 10:00 is 36000 and a window's end at 22:00 is 79200.
        // Credit stops at the window's end, while the most the sun can bring runs to the day's
        // end, as light after the window still counts to the day's sum.
        const qint64 from = startS - day_.startS;
        if (zone_.sunCredit == SunCredit::Recent)
            in.sunCredit = sun_.credit(from, std::min(window->second, day_.endS) - day_.startS);
        in.sunAtMost = sun_.atMost(from, day_.lengthS());
    }
    // Asked first without words, which is cheaper. The same inputs and memories give the same
    // decision again, so the second call just adds the reasons that say() records.
    ZoneDecision d = decide(zone_, in, lampsMemory_, shadeMemory_, false);
    if (d.lamps.change || d.shade.change || (d.outOfReach && !current_.outOfReach))
        d = decide(zone_, in, lampsMemory_, shadeMemory_);
    // Said once a day: the flag in current_ is cleared when the next day opens.
    if (d.outOfReach && !current_.outOfReach) {
        current_.outOfReach = true;
        say(startS, ZoneOutput::Lamps, std::nullopt,
            QStringLiteral("the target cannot be met today: ") + d.lamps.reason);
    }
    // Switches are applied before the minute is counted, so lamps that go on at its start are
    // credited with all 60 seconds of it.
    if (zone_.lamps)
        step(lampsMemory_, d.lamps, ZoneOutput::Lamps, startS);
    if (zone_.shade)
        step(shadeMemory_, d.shade, ZoneOutput::Shade, startS);

    // The minute itself: the sun's, the lamps' as replayed, the fixed photoperiod's.
    if (lampsMemory_.on == true && zone_.lamps) {
        current_.lampSeconds += 60;
        // Micromoles a second become mol: 200 for 60 s adds 0.012.
        if (lampsPpfd_)
            current_.lampMol += *lampsPpfd_ * 60 / 1e6;
    }
    // The fixed photoperiod is counted for each minute that starts in the window, whatever the
    // replayed lamps do.
    if (window)
        current_.fixedLampSeconds += 60;
    // The light is stamped with the minute's end, when it is fully known, and so the decision
    // above never sees its own minute. That end equals the next minute's start, which keeps seenS_
    // from reading as a fault while minutes follow one another.
    if (const auto sun =
            sunOfMinute(stations, lampsOnSeconds, lamps_ ? &*lamps_ : nullptr, light_)) {
        mean_.add((startS + 60) * 1000, sun->lux);
        seenS_ = startS + 60;
        seenToday_ = true;
        current_.sunMol += sun->mol;
        const qint64 m = (startS - day_.startS) / 60;
        if (m >= 0 && m < sunByMinute_.size())
            sunByMinute_[m] = sun->mol;
    }
}

// Takes stock of the day once its sun is known. The three figures for comparison come from the sun
// and the window's seconds, not from what the replayed lamps did.
void ZoneReplay::endDay()
{
    const double lampsCould = lampsPpfd_ ? *lampsPpfd_ * current_.fixedLampSeconds / 1e6 : 0;
    current_.fixedMol = current_.sunMol + lampsCould;
    if (current_.target) {
        current_.couldReach = current_.fixedMol >= *current_.target - Tolerance;
        // The lamps need to fill just what the sun left: with a target of 12 mol, 9 from the sun
        // and lamps of 200, 3 / 200 * 1e6 is 15000 s. A sunny day gives 0, and a dark one no more
        // than the window held.
        if (lampsPpfd_ && *lampsPpfd_ > 0)
            current_.knownSunLampSeconds =
                std::clamp((*current_.target - current_.sunMol) / *lampsPpfd_ * 1e6, 0.0,
                           current_.fixedLampSeconds);
    }
    if (seenToday_)
        sun_.addDay(sunByMinute_);
    // Days before reportFrom_ are replayed too, for their sun and for the state they leave the
    // outputs in, but are not listed.
    if (current_.date >= reportFrom_)
        days_ << current_;
}

// Clearing day_ lets a second call return the same list without ending the last day twice.
QList<ReplayDay> ZoneReplay::finish()
{
    if (!day_.date.isNull()) {
        endDay();
        day_ = GrowDay{};
    }
    return days_;
}

// Rows are in order of time, so each station's front is its earliest. With no rows at all the
// answer is the largest qint64, which is why replayZone asks isEmpty() first.
qint64 ZoneMinutes::firstS() const
{
    qint64 first = std::numeric_limits<qint64>::max();
    for (const auto& [station, rows] : stations)
        if (!rows.empty())
            first = std::min(first, rows.front().startS);
    return first;
}

// This is the start of the last minute, not its end: replayZone adds 60 to take that minute in.
qint64 ZoneMinutes::lastS() const
{
    qint64 last = std::numeric_limits<qint64>::min();
    for (const auto& [station, rows] : stations)
        if (!rows.empty())
            last = std::max(last, rows.back().startS);
    return last;
}

void ZoneMinutes::eachMinute(
    qint64 fromS, qint64 toS,
    const std::function<void(qint64, std::span<const SpanRow>, double)>& each) const
{
    // Each station has a cursor that moves forward alone, so the whole span is walked in one pass.
    std::vector<std::pair<const SpanRow*, const SpanRow*>> cursors; // each station's next, end
    for (const auto& [station, rows] : stations) {
        const auto from = std::lower_bound(rows.begin(), rows.end(), fromS,
                                           [](const SpanRow& r, qint64 s) { return r.startS < s; });
        cursors.emplace_back(rows.data() + (from - rows.begin()), rows.data() + rows.size());
    }
    auto on = lampsOn.lower_bound(fromS);
    std::vector<SpanRow> now;
    now.reserve(cursors.size());
    for (qint64 m = fromS; m < toS; m += 60) {
        now.clear();
        for (auto& [next, end] : cursors) {
            while (next != end && next->startS < m)
                ++next;
            // A row is handed on when its start equals m exactly, so fromS must lie on the same 60
            // s grid as the rows. The span passed to each() is refilled at the next step and must
            // not be kept.
            if (next != end && next->startS == m)
                now.push_back(*next);
        }
        while (on != lampsOn.end() && on->first < m)
            ++on;
        each(m, now, on != lampsOn.end() && on->first == m ? on->second : 0);
    }
}

std::variant<ZoneMinutes, QString>
readZoneMinutes(const RecordStore& store, const ZoneSettings& zone, qint64 fromS, qint64 toS)
{
    ZoneMinutes m;
    std::vector<SpanRow>* rows = nullptr;
    int station = -1;
    // The store gives a station's minutes together, by time.
    if (const auto failed = store.spans(RecordStore::Span::Minute, zone.stations, fromS, toS,
                                        [&](const SpanRow& r) {
                                            if (r.station != station) {
                                                station = r.station;
                                                // Adding a station to a std::map does not move the
                                                // others, so the pointer stays good until the
                                                // station changes.
                                                rows = &m.stations[station];
                                                rows->reserve(std::size_t((toS - fromS) / 60));
                                            }
                                            rows->push_back(r);
                                        }))
        return *failed;
    const StoreRows<OutputMinuteRow> outputs = store.outputMinutes(fromS, toS);
    if (outputs.failed)
        return *outputs.failed;
    // Rows that share a minute are added together: 20 s and 25 s make 45.
    for (const OutputMinuteRow& o : outputs.rows)
        if (o.zone == zone.name && o.output == QLatin1String("lamps"))
            m.lampsOn[o.startS] += o.onSeconds;
    return m;
}

std::optional<QList<double>> sunOfDay(const ZoneMinutes& minutes, const LampsLight* lamps,
                                      const LightSettings& light, const QDate& date)
{
    const GrowDay day = light.clock.day(date);
    QList<double> mol(day.lengthS() / 60, 0.0);
    bool seen = false;
    minutes.eachMinute(day.startS, day.endS,
                       [&](qint64 m, std::span<const SpanRow> rows, double lampsOn) {
                           const auto sun = sunOfMinute(rows, lampsOn, lamps, light);
                           const qint64 i = (m - day.startS) / 60;
                           // A day whose length is not a whole number of minutes has a last step
                           // without a slot, which is passed over.
                           if (sun && i < mol.size()) {
                               mol[i] = sun->mol;
                               seen = true;
                           }
                       });
    if (!seen)
        return std::nullopt;
    return mol;
}

SunHistory sunOfDays(const ZoneMinutes& minutes, const LampsLight* lamps,
                     const LightSettings& light, QDate from, QDate to)
{
    // Days go in oldest first, since SunHistory drops from the front once it holds more than its
    // seven.
    SunHistory sun;
    for (QDate d = from; d < to; d = d.addDays(1))
        if (const auto day = sunOfDay(minutes, lamps, light, d))
            sun.addDay(*day);
    return sun;
}

std::variant<QList<ReplayDay>, QString>
replayZone(const RecordStore& store, const ZoneSettings& zone, const LightSettings& light,
           const std::optional<LampsLight>& lamps, QDate from, QDate to)
{
    // A replay from the 15th reads from the 8th, so the sun history can be full when the first
    // reported day begins.
    const qint64 fromS = light.clock.day(from.addDays(-SunHistory::Days)).startS;
    const qint64 toS = light.clock.day(to).endS;
    auto read = readZoneMinutes(store, zone, fromS, toS);
    if (const QString* why = std::get_if<QString>(&read))
        return *why;
    const ZoneMinutes& minutes = std::get<ZoneMinutes>(read);
    ZoneReplay replay(zone, light, lamps, from);
    if (minutes.isEmpty())
        return replay.finish();
    // From the first minute the record holds to its last: before and after, no zone ran,
    // and a replay that fell back there would light what nobody lit. A gap between them
    // is the zone's stations away, as a running zone met it: it falls back.
    const qint64 first = std::max(fromS, minutes.firstS());
    const qint64 last = std::min(toS, minutes.lastS() + 60);
    minutes.eachMinute(first, last, [&](qint64 m, std::span<const SpanRow> rows, double lampsOn) {
        replay.minute(m, rows, lampsOn);
    });
    return replay.finish();
}
