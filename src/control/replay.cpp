#include "control/replay.h"

#include <algorithm>

namespace {

// As the decision's own: a day this close to its target reached it.
constexpr double Tolerance = 0.005;

} // namespace

ZoneReplay::ZoneReplay(ZoneSettings zone, LightSettings light, std::optional<LampsLight> lamps,
                       QDate reportFrom)
    : zone_(std::move(zone)), light_(std::move(light)), lamps_(std::move(lamps)),
      reportFrom_(reportFrom), mean_(std::max(zone_.lampsDelayS, zone_.shadeDelayS))
{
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

void ZoneReplay::minute(qint64 startS, const QList<SpanRow>& stations, double lampsOnSeconds)
{
    if (day_.date.isNull() || startS >= day_.endS || startS < day_.startS) {
        if (!day_.date.isNull())
            endDay();
        day_ = light_.clock.dayOf(startS);
        current_ = ReplayDay{};
        current_.date = day_.date;
        current_.target = zone_.dliTarget;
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
    if (!seenS_ || *seenS_ < startS)
        in.fault = QStringLiteral("no station of the zone is believed");
    in.dayEndS = day_.endS;
    in.dliSoFar = current_.mol();
    in.lampsPpfd = lampsPpfd_;
    if (zone_.lampsWindow) {
        const qint64 from = startS - day_.startS;
        if (const auto window = zone_.lampsWindow->around(startS);
            window && zone_.sunCredit == SunCredit::Recent)
            in.sunCredit = sun_.credit(from, std::min(window->second, day_.endS) - day_.startS);
        in.sunAtMost = sun_.atMost(from, day_.lengthS());
    }
    const ZoneDecision d = decide(zone_, in, lampsMemory_, shadeMemory_);
    if (d.outOfReach && !current_.outOfReach) {
        current_.outOfReach = true;
        say(startS, ZoneOutput::Lamps, std::nullopt,
            QStringLiteral("the target cannot be met today: ") + d.lamps.reason);
    }
    if (zone_.lamps)
        step(lampsMemory_, d.lamps, ZoneOutput::Lamps, startS);
    if (zone_.shade)
        step(shadeMemory_, d.shade, ZoneOutput::Shade, startS);

    // The minute itself: the sun's, the lamps' as replayed, the fixed photoperiod's.
    if (lampsMemory_.on == true && zone_.lamps) {
        current_.lampSeconds += 60;
        if (lampsPpfd_)
            current_.lampMol += *lampsPpfd_ * 60 / 1e6;
    }
    if (zone_.lampsWindow && zone_.lampsWindow->contains(startS))
        current_.fixedLampSeconds += 60;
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

void ZoneReplay::endDay()
{
    const double lampsCould = lampsPpfd_ ? *lampsPpfd_ * current_.fixedLampSeconds / 1e6 : 0;
    current_.fixedMol = current_.sunMol + lampsCould;
    if (current_.target) {
        current_.couldReach = current_.fixedMol >= *current_.target - Tolerance;
        if (lampsPpfd_ && *lampsPpfd_ > 0)
            current_.knownSunLampSeconds =
                std::clamp((*current_.target - current_.sunMol) / *lampsPpfd_ * 1e6, 0.0,
                           current_.fixedLampSeconds);
    }
    if (seenToday_)
        sun_.addDay(sunByMinute_);
    if (current_.date >= reportFrom_)
        days_ << current_;
}

QList<ReplayDay> ZoneReplay::finish()
{
    if (!day_.date.isNull()) {
        endDay();
        day_ = GrowDay{};
    }
    return days_;
}

std::variant<ZoneMinutes, QString>
readZoneMinutes(const RecordStore& store, const ZoneSettings& zone, qint64 fromS, qint64 toS)
{
    ZoneMinutes m;
    if (const auto failed = store.spans(RecordStore::Span::Minute, zone.stations, fromS, toS,
                                        [&](const SpanRow& r) { m.stations[r.startS] << r; }))
        return *failed;
    const StoreRows<OutputMinuteRow> outputs = store.outputMinutes(fromS, toS);
    if (outputs.failed)
        return *outputs.failed;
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
    for (auto it = minutes.stations.lower_bound(day.startS);
         it != minutes.stations.end() && it->first < day.endS; ++it) {
        const auto on = minutes.lampsOn.find(it->first);
        const auto m =
            sunOfMinute(it->second, on == minutes.lampsOn.end() ? 0 : on->second, lamps, light);
        const qint64 i = (it->first - day.startS) / 60;
        if (m && i < mol.size()) {
            mol[i] = m->mol;
            seen = true;
        }
    }
    if (!seen)
        return std::nullopt;
    return mol;
}

SunHistory sunOfDays(const ZoneMinutes& minutes, const LampsLight* lamps,
                     const LightSettings& light, QDate from, QDate to)
{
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
    const qint64 fromS = light.clock.day(from.addDays(-SunHistory::Days)).startS;
    const qint64 toS = light.clock.day(to).endS;
    auto read = readZoneMinutes(store, zone, fromS, toS);
    if (const QString* why = std::get_if<QString>(&read))
        return *why;
    const ZoneMinutes& minutes = std::get<ZoneMinutes>(read);
    ZoneReplay replay(zone, light, lamps, from);
    if (minutes.stations.empty())
        return replay.finish();
    // From the first grow day the record holds: days before it are not days without sun.
    const qint64 first = std::max(fromS, light.clock.dayOf(minutes.stations.begin()->first).startS);
    static const QList<SpanRow> none;
    for (qint64 m = first; m < toS; m += 60) {
        const auto it = minutes.stations.find(m);
        const auto on = minutes.lampsOn.find(m);
        replay.minute(m, it == minutes.stations.end() ? none : it->second,
                      on == minutes.lampsOn.end() ? 0 : on->second);
    }
    return replay.finish();
}
