/*
 * Runs the control loop of one zone. Readings are kept per station; each tick turns them into a
 * mean, asks decide() what the lamps and the shade should do, and gives the answer to act(). For a
 * live zone act() only sends a command, and the side's memory changes when the switch answers
 * through switched() or readBack(); an advisory zone changes its memory at once. That memory feeds
 * the next decision and goes to the record before the event is emitted. The time an output was on
 * is counted along the way and written minute by minute.
 */
#include "service/zonerunner.h"

#include "service/mqttoutput.h"
#include "service/relayoutput.h"
#include "service/watchrecord.h"

#include <QDateTime>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// zone_ is declared before light_, so its delays can be read here although the parameter was moved
// from. The longer delay is taken because tick() asks the same LightMean for both means.
ZoneRunner::ZoneRunner(ZoneSettings zone, std::optional<LampsLight> lamps, BusScheduler& bus,
                       ZoneBroker& broker, WatchRecord& record, DayClock clock, Believed believed,
                       QObject* parent)
    : QObject(parent), zone_(std::move(zone)), record_(record), clock_(clock),
      believed_(std::move(believed)), light_(std::max(zone_.lampsDelayS, zone_.shadeDelayS)),
      lampsLight_(std::move(lamps))
{
    // The lamps' measured lux turned into PPFD by their own source's factor: 5000 lux at 0.0125
    // gives 62.5. Without a measurement or a source it stays empty, and lightSum() then credits
    // the lamps with nothing.
    if (lampsLight_ && zone_.lampsLightSource)
        if (const auto lux = lampsLight_->meanAt(zone_.stations))
            lampsPpfd_ = *lux * zone_.lampsLightSource->ppfdPerLux;
    // Set before wire() runs: the row names it looks up in the record are made from it.
    lamps_.which = ZoneOutput::Lamps;
    shade_.which = ZoneOutput::Shade;
    for (Side* s : {&lamps_, &shade_}) {
        const auto& address = s->which == ZoneOutput::Lamps ? zone_.lamps : zone_.shade;
        const bool lamps = s->which == ZoneOutput::Lamps;
        if (address && address->onBus())
            s->relay = std::make_unique<RelayOutput>(bus, *address, this);
        else if (address)
            s->relay = std::make_unique<MqttOutput>(
                broker, *address, (lamps ? zone_.lampsStateTopic : zone_.shadeStateTopic).toUtf8(),
                zone_.payloadOn, zone_.payloadOff, zone_.confirmS, this);
        wire(*s, address);
    }
}

// Memory and today's seconds are restored before the signals are connected, so that the first
// state read is compared with what the output was left at, not with an empty memory.
void ZoneRunner::wire(Side& s, const std::optional<OutputAddress>& address)
{
    if (!address)
        return;
    for (const OutputRow& row : record_.outputs().rows)
        if (row.zone == zone_.name && row.output == rowName(s)) {
            s.memory.on = row.on;
            s.memory.sinceS = row.sinceS;
            s.memory.startsDay = row.startsDay;
            s.memory.starts = row.starts;
            // An empty holdOn means no hold was stored; an empty holdUntilS is a hold that lasts
            // until it is released.
            if (row.holdOn)
                s.memory.hold = ZoneHold{*row.holdOn, row.holdUntilS, row.holdWho};
        }
    // Today's hours on so far, as the record holds them, counted on from here.
    const GrowDay today = clock_.dayOf(nowMs() / 1000);
    s.today = today.date;
    for (const OutputMinuteRow& m : record_.outputMinutes(today.startS, today.endS).rows) {
        if (m.zone == zone_.name && m.output == rowName(s))
            s.todaySeconds += m.onSeconds;
        // Only a live zone's minutes were lit; an advisory one lit nothing.
        if (m.zone == zone_.name && m.output == QString::fromLatin1(zoneOutputKey(s.which)))
            s.litTodaySeconds += m.onSeconds;
    }
    if (!s.relay)
        return;
    // The lambdas keep a reference to the side, which holds because both sides are members of this
    // object, the context that ends the connections when it goes.
    connect(s.relay.get(), &ZoneSwitch::readBack, this, [this, &s](bool on) { readBack(s, on); });
    connect(s.relay.get(), &ZoneSwitch::switched, this, [this, &s](bool on) { switched(s, on); });
    connect(s.relay.get(), &ZoneSwitch::faulted, this, [this, &s](const QString& why) {
        s.fault = why;
        say(s, ZoneEvent::Kind::Fault, std::nullopt, std::nullopt, why);
    });
    // The switch sets its state and empties its fault before it emits cleared, so state() here
    // gives what was just learnt. Its switched or readBack signal comes after this one.
    connect(s.relay.get(), &ZoneSwitch::cleared, this, [this, &s] {
        s.fault.clear();
        say(s, ZoneEvent::Kind::Believed, std::nullopt, s.relay->state(), {});
    });
}

// The suffix keeps the two modes' rows apart: a zone changed from advisory to live does not take
// up starts and times of switches that were never made.
QString ZoneRunner::rowName(const Side& s) const
{
    const QString name = QString::fromLatin1(zoneOutputKey(s.which));
    return zone_.mode == ZoneMode::Live ? name : name + QStringLiteral("-advisory");
}

// The hold is stored as three flat fields; the empty first one is what wire() reads back as no
// hold.
void ZoneRunner::remember(Side& s)
{
    const OutputMemory& m = s.memory;
    record_.putOutput(OutputRow{zone_.name, rowName(s), m.on, m.sinceS, m.startsDay, m.starts,
                                m.hold ? std::optional(m.hold->on) : std::nullopt,
                                m.hold ? m.hold->untilS : std::nullopt,
                                m.hold ? m.hold->who : QString()});
}

void ZoneRunner::say(const Side& s, ZoneEvent::Kind kind, std::optional<bool> from,
                     std::optional<bool> to, const QString& reason)
{
    emit happened(ZoneEvent{nowMs(), zone_.name, s.which, kind, from, to, reason});
}

ZoneView ZoneRunner::view() const
{
    // The last decision as the rules word it: the same inputs give the same decision.
    const ZoneDecision worded = decide(zone_, inputs_, lamps_.memory, shade_.memory);
    // Only inputs_ dates from the last tick; the memories are as they stand now, so the words take
    // account of a switch or hold remembered since.
    ZoneView v;
    v.name = zone_.name;
    v.mode = zone_.mode;
    v.fallback = zone_.fallback;
    v.fallingBack = fallingBack_;
    for (const auto& [s, address] :
         {std::pair{&lamps_, &zone_.lamps}, std::pair{&shade_, &zone_.shade}})
        if (*address)
            v.outputs << ZoneView::Output{s->which,
                                          (*address)->text(),
                                          s->relay ? s->relay->state() : std::nullopt,
                                          s->fault,
                                          s->which == ZoneOutput::Lamps ? worded.lamps
                                                                        : worded.shade,
                                          s->memory,
                                          s->todaySeconds};
    // Watts times seconds to kWh: 400 W for 9000 s is 1 kWh. The seconds follow the memory, so for
    // an advisory zone this is what its lamps would have used.
    if (zone_.lampWatts && zone_.lamps)
        v.lampKWhToday = *zone_.lampWatts * lamps_.todaySeconds / 3600 / 1000;
    if (zone_.hasLightSum() && record_.record()) {
        // As the last full lightSum() left them: while it returns early, with no station believed,
        // the earlier figures stay.
        v.dliSun = sunNow_;
        v.dliLamps = lampsNow_;
        v.dli = sunNow_ + lampsNow_;
        v.dliTarget = zone_.dliTarget;
        // A date is kept rather than a flag, so this turns false by itself when the next grow day
        // begins.
        v.outOfReach = outOfReach_ == clock_.dayOf(nowMs() / 1000).date;
    }
    return v;
}

// Releasing where nothing is held succeeds without an event. A refused hold returns before the
// memory is touched, so a hold already in place stays.
std::optional<QString> ZoneRunner::hold(ZoneOutput output, std::optional<bool> to,
                                        std::optional<qint64> forS, const QString& who)
{
    Side& s = side(output);
    const qint64 now = nowMs();
    const qint64 nowS = now / 1000;
    if (!to) {
        if (!s.memory.hold)
            return std::nullopt;
        s.memory.hold.reset();
        remember(s);
        say(s, ZoneEvent::Kind::Released, std::nullopt, std::nullopt,
            QStringLiteral("released by ") + who);
    } else {
        const ZoneHold h{*to, forS ? std::optional(nowS + *forS) : std::nullopt, who};
        if (auto refused = holdRefusal(zone_, output, h, nowS))
            return refused;
        s.memory.hold = h;
        remember(s);
        say(s, ZoneEvent::Kind::Held, std::nullopt, *to,
            QStringLiteral("by %1 %2")
                .arg(who, h.untilS
                              ? QStringLiteral("until ") +
                                    QDateTime::fromSecsSinceEpoch(*h.untilS).toString(Qt::ISODate)
                              : QStringLiteral("until released")));
    }
    // The rules run now rather than at the next second, so the decision already takes the changed
    // hold into account.
    tick(now);
    return std::nullopt;
}

// Only the last known lux of each station is kept. A reading without lux does not erase it; it
// stops counting once it is older than FreshMs.
void ZoneRunner::light(int station, qint64 ms, std::optional<double> lux)
{
    if (lux && zone_.stations.contains(station))
        stations_[station] = {ms, *lux};
}

// Only the switch's state is dropped, not the memory. With the state unknown, tick() reads the
// output again as soon as it is idle, and act() sends no command until it is known.
void ZoneRunner::lineAway()
{
    for (Side* s : {&lamps_, &shade_})
        if (s->relay)
            s->relay->forget();
}

// The first fault found is the one given, the lamps' before the shade's.
QString ZoneRunner::zoneFault() const
{
    for (const Side* s : {&lamps_, &shade_})
        if (!s->fault.isEmpty())
            return QStringLiteral("%1 in fault, %2")
                .arg(QLatin1String(zoneOutputKey(s->which)), s->fault);
    return {};
}

// The order matters: time is counted and an ended hold dropped before decide() sees the memories,
// and the inputs are complete before act() may change anything.
void ZoneRunner::tick(qint64 now)
{
    // The zone's light: the mean of its stations believed, each as last read, what its
    // lit lamps add taken out, so that they never put themselves out.
    double sum = 0;
    int believed = 0;
    QList<int> believedStations;
    // Taken from the state read back, not from the memory, which in an advisory zone says only
    // what would have been done. An unknown state counts as not lit.
    const bool lit = lampsLit();
    for (auto it = stations_.cbegin(); it != stations_.cend(); ++it)
        if (now - it->ms <= FreshMs && believed_(it.key())) {
            sum += sunLux(it->lux, lit, lampsLight_ ? &*lampsLight_ : nullptr, it.key());
            ++believed;
            believedStations << it.key();
        }
    // With no station believed no sample is added: a zero would pass for darkness and pull the
    // mean down.
    if (believed > 0)
        light_.add(now, sum / believed);
    QString fault = zoneFault();
    // Takes the place of an output's fault when both are there.
    if (believed == 0)
        fault = QStringLiteral("no station of the zone is believed");

    const qint64 nowS = now / 1000;
    for (Side* s : {&lamps_, &shade_}) {
        count(*s, now);
        // An unknown state, which a switch in fault also gives, is asked for at every tick that
        // finds the output idle; a known one every ten seconds. The time is noted when asking, not
        // when the answer comes.
        if (s->relay && !s->relay->busy() &&
            (!s->relay->state() || now - s->lastReadMs >= ReadEveryMs)) {
            s->lastReadMs = now;
            s->relay->read();
        }
        if (s->memory.hold && s->memory.hold->endedAt(nowS)) {
            s->memory.hold.reset();
            remember(*s);
            say(*s, ZoneEvent::Kind::Released, std::nullopt, std::nullopt,
                QStringLiteral("its time ended"));
        }
    }
    ZoneInputs in;
    in.nowS = nowS;
    in.growDay = days_.of(clock_, nowS).date;
    in.lampsMean = light_.over(now, zone_.lampsDelayS);
    in.shadeMean = light_.over(now, zone_.shadeDelayS);
    in.fault = fault;
    if (zone_.hasLightSum())
        lightSum(in, believedStations);
    // Worded only where a word is said or shown: a switch, or protection holding one back.
    // The page and the API word it again when they ask (view()).
    decision_ = decide(zone_, in, lamps_.memory, shade_.memory, false);
    const auto says = [](const OutputDecision& d, const Side& s) {
        return d.change || heldBackBy(d, s.memory) != s.heldBack;
    };
    // The third case is needed because the out-of-reach event below quotes the lamps' reason, even
    // where nothing switches.
    if (says(decision_.lamps, lamps_) || says(decision_.shade, shade_) ||
        (decision_.outOfReach && outOfReach_ != in.growDay))
        decision_ = decide(zone_, in, lamps_.memory, shade_.memory);
    inputs_ = in;
    if (decision_.outOfReach && outOfReach_ != in.growDay) {
        outOfReach_ = in.growDay;
        say(lamps_, ZoneEvent::Kind::OutOfReach, std::nullopt, std::nullopt,
            decision_.lamps.reason);
    }
    // Said only when falling back begins or ends, not when the fault's words change in between.
    // The event has to name an output: the lamps if the zone has them, otherwise the shade.
    if (decision_.fallingBack != fallingBack_) {
        fallingBack_ = decision_.fallingBack;
        const Side& first = zone_.lamps ? lamps_ : shade_;
        if (fallingBack_)
            say(first, ZoneEvent::Kind::FallingBack, std::nullopt, std::nullopt,
                QStringLiteral("%1, fallback %2")
                    .arg(fault, QLatin1String(zoneFallbackKey(zone_.fallback))));
        else
            say(first, ZoneEvent::Kind::Automatic, std::nullopt, std::nullopt, {});
    }
    if (zone_.lamps)
        act(lamps_, decision_.lamps, now);
    if (zone_.shade)
        act(shade_, decision_.shade, now);
}

void ZoneRunner::lightSum(ZoneInputs& in, const QList<int>& believed)
{
    const LightRecord* record = record_.record();
    if (!record || believed.isEmpty())
        return; // the zone is falling back: the sum is not asked
    const GrowDay day = days_.of(clock_, in.nowS);
    in.dayEndS = day.endS;
    const LampsLight* lamps = lampsLight_ ? &*lampsLight_ : nullptr;
    // The day is marked as built before the read, so a read that fails is not repeated each
    // second: the history stays empty until the next grow day.
    if (sunBuilt_ != day.date) {
        // Once a grow day, the week before it as the record holds it.
        sunBuilt_ = day.date;
        const QDate first = day.date.addDays(-SunHistory::Days);
        const auto minutes =
            readZoneMinutes(record->store(), zone_, clock_.day(first).startS, day.startS);
        sun_ = std::holds_alternative<ZoneMinutes>(minutes)
                   ? sunOfDays(std::get<ZoneMinutes>(minutes), lamps, record->settings(), first,
                               day.date)
                   : SunHistory();
    }
    // The stations' sums as recorded hold the lamps' light as their own source's: it is
    // taken out for the seconds they were lit and counted again as the lamps' own. The
    // record changes once a minute: it is asked once a minute.
    const qint64 minute = in.nowS / 60;
    // believed follows the order of the map's keys, so the same stations compare equal. A station
    // gained or lost has the sums asked again within the minute.
    if (minute != recordedMinute_ || believed != recordedFor_) {
        recordedMinute_ = minute;
        recordedFor_ = believed;
        recordedDli_ = 0;
        recordedFactor_ = 0;
        for (int station : believed) {
            recordedDli_ += record->light(station, in.nowS).soFar.dli;
            recordedFactor_ += record->settings().sources.of(station).ppfdPerLux;
        }
        recordedDli_ /= believed.size();
        recordedFactor_ /= believed.size();
    }
    const double recorded = recordedDli_;
    const double sunFactor = recordedFactor_;
    const double lampLux = lamps ? lamps->meanAt(zone_.stations).value_or(0) : 0;
    // Taken out with the stations' mean factor, since the record counted the lamps' lux as their
    // source's light, and only for seconds the lamps were read back on.
    const double sun = recorded - lightIntegral(lampLux * lamps_.litTodaySeconds, sunFactor);
    // Added by the memory's seconds, so an advisory zone counts the light its lamps would have
    // given. A PPFD of 200 for 36,000 s makes 7.2 mol.
    const double fromLamps = lampsPpfd_ ? *lampsPpfd_ * lamps_.todaySeconds / 1e6 : 0;
    // The lamps' measured share can come out larger than the recorded sum; the sun's part then
    // counts as zero, not as a debt.
    in.dliSoFar = std::max(0.0, sun) + fromLamps;
    in.lampsPpfd = lampsPpfd_;
    // The history is asked in seconds since the grow day's start: six hours into the day is
    // 21,600. A window that runs past the day's end is cut there.
    const qint64 fromS = in.nowS - day.startS;
    if (const auto window = zone_.lampsWindow->around(in.nowS);
        window && zone_.sunCredit == SunCredit::Recent)
        in.sunCredit = sun_.credit(fromS, std::min(window->second, day.endS) - day.startS);
    in.sunAtMost = sun_.atMost(fromS, day.lengthS());
    sunNow_ = std::max(0.0, sun);
    lampsNow_ = fromLamps;
}

// Something is held back only when the state is known, the rules want the other one, no change is
// allowed and a guard is named. The end time is part of the result, so a guard whose end moves
// counts as new.
ZoneRunner::HeldBack ZoneRunner::heldBackBy(const OutputDecision& d, const OutputMemory& m)
{
    const bool wantsOther = d.want && m.on && *d.want != *m.on;
    if (!wantsOther || d.change || !d.heldBy)
        return std::nullopt;
    return std::tuple(QByteArray(d.heldBy), *d.want, d.blockedUntilS);
}

void ZoneRunner::act(Side& s, const OutputDecision& d, qint64 now)
{
    // Protection holding back what the rules want: said once, until it lets go.
    const HeldBack heldBack = heldBackBy(d, s.memory);
    // tick() made this same comparison to decide on wording, so the texts are filled in here. When
    // protection lets go, only the note is cleared; no event is sent.
    if (heldBack != s.heldBack) {
        s.heldBack = heldBack;
        if (heldBack)
            say(s, ZoneEvent::Kind::HeldBack, s.memory.on, d.want,
                QStringLiteral("%1 (the rules: %2)").arg(d.blocked, d.reason));
    }
    if (!d.change)
        return;
    if (zone_.mode == ZoneMode::Advisory) {
        // Copied first, because afterSwitching() overwrites the memory the event has to quote.
        const std::optional<bool> from = s.memory.on;
        afterSwitching(s, *d.want, now / 1000);
        say(s, ZoneEvent::Kind::WouldSwitch, from, d.want, d.reason);
        return;
    }
    // A command waits for the output's own state: read, believed and idle.
    if (!s.relay || s.relay->busy() || !s.relay->state() || !s.fault.isEmpty())
        return;
    // Kept before the command goes out, because switched() quotes it when the confirmation comes,
    // by which time this decision may have been replaced.
    s.reason = d.reason;
    s.relay->command(*d.want);
}

void ZoneRunner::readBack(Side& s, bool on)
{
    const qint64 nowS = nowMs() / 1000;
    // The usual outcome of the regular reads: the output stands as remembered, and nothing is
    // written or said.
    if (s.memory.on == on)
        return;
    // An advisory zone's own state begins as the outputs were found, and is its own after.
    if (zone_.mode == ZoneMode::Advisory && s.memory.on)
        return;
    const std::optional<bool> from = s.memory.on;
    // Found other than it was left (first seen, a hand on the button, a board that lost
    // its power): taken as it is, since now, the lockout's safe side; lamps found lit by
    // another hand were started.
    if (from) {
        afterSwitching(s, on, nowS);
    } else {
        // Set directly and not through afterSwitching(), so that an output first seen on does not
        // count as a start.
        s.memory.on = on;
        s.memory.sinceS = nowS;
        remember(s);
    }
    say(s, ZoneEvent::Kind::Found, from, on,
        from ? QStringLiteral("switched elsewhere") : QString());
}

void ZoneRunner::switched(Side& s, bool on)
{
    const qint64 nowS = nowMs() / 1000;
    const std::optional<bool> from = s.memory.on;
    afterSwitching(s, on, nowS);
    say(s, ZoneEvent::Kind::Switched, from, on, s.reason);
}

// Counting comes first, so that the time up to now goes to the old state. It may also close a
// finished minute and zero its starts, so the new start is added only afterwards.
void ZoneRunner::afterSwitching(Side& s, bool on, qint64 nowS)
{
    count(s, nowS * 1000);
    s.memory = afterSwitch(s.memory, on, nowS, days_.of(clock_, nowS).date);
    if (on)
        ++s.starts;
    remember(s);
}

void ZoneRunner::flush()
{
    for (Side* s : {&lamps_, &shade_}) {
        count(*s, nowMs());
        writeMinute(*s);
    }
}

// A minute of 0 means nothing has been counted yet. A start alone is enough to write the row; a
// minute with neither time nor start is left out. At 400 W, 45 s on is 5 Wh.
void ZoneRunner::writeMinute(Side& s)
{
    if (s.minuteS > 0 && (s.onSeconds > 0 || s.starts > 0)) {
        std::optional<double> wh;
        if (s.which == ZoneOutput::Lamps && zone_.lampWatts)
            wh = *zone_.lampWatts * s.onSeconds / 3600;
        record_.addOutputMinutes(
            {OutputMinuteRow{zone_.name, rowName(s), s.minuteS, s.onSeconds, s.starts, wh}});
    }
    // minuteS stays as it is: after a flush() in mid-minute, the rest is written later under the
    // same minute.
    s.onSeconds = 0;
    s.starts = 0;
}

void ZoneRunner::count(Side& s, qint64 nowMs)
{
    // The minute's start in seconds: 125,000 ms gives 120.
    const qint64 minute = nowMs / 60'000 * 60;
    // A step of the clock, or a loop held for long, counts nothing it cannot know.
    const qint64 elapsed = nowMs - s.countedMs;
    const QDate today = days_.of(clock_, nowMs / 1000).date;
    // Zeroed before the elapsed time is added, so an interval that spans the change of day goes
    // wholly to the new one.
    if (today != s.today) {
        s.today = today;
        s.todaySeconds = 0;
        s.litTodaySeconds = 0;
    }
    // The first call has no earlier count to measure from. A gap of up to five seconds is counted;
    // one of six is dropped whole.
    const bool counts = s.countedMs > 0 && elapsed > 0 && elapsed <= 5 * TickMs;
    if (counts && s.memory.on == true) {
        s.onSeconds += double(elapsed) / 1000;
        s.todaySeconds += double(elapsed) / 1000;
    }
    if (counts && s.relay && s.relay->state() == true)
        s.litTodaySeconds += double(elapsed) / 1000;
    // Moved on even when nothing was counted, so a dropped gap is not added later.
    s.countedMs = nowMs;
    if (minute == s.minuteS)
        return;
    // The elapsed time was added above, so an interval across the boundary, say from 59.5 s to
    // 60.5 s, belongs wholly to the minute that ends.
    writeMinute(s);
    s.minuteS = minute;
}
