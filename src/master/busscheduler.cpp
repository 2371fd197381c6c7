#include "master/busscheduler.h"

#include "modbus/linetiming.h"
#include "modbus/protocol.h"
#include "modbus/readreply.h"
#include "sensor/registers.h"

BusScheduler::BusScheduler(ModbusMaster& master, QObject* parent)
    : QObject(parent), master_(master), keeper_(master)
{
    connect(&keeper_, &LineKeeper::up, this, &BusScheduler::lineUp);
    connect(&keeper_, &LineKeeper::away, this, &BusScheduler::awayNow);
    connect(&keeper_, &LineKeeper::failed, this, [this](const QString& reason) {
        emit failed(reason);
        end();
    });
    connect(&keeper_, &LineKeeper::reopenFailed, this, &BusScheduler::reopenFailed);
    connect(&master_, &ModbusMaster::lateReply, this, [this](int station) {
        const auto it = figures_.find(station);
        if (isRunning() && it != figures_.end())
            ++it->second.late;
    });
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
    connect(&pause_, &QTimer::timeout, this, &BusScheduler::beginRound);
    gap_.setSingleShot(true);
    gap_.setTimerType(Qt::PreciseTimer);
    connect(&gap_, &QTimer::timeout, this, &BusScheduler::proceed);
}

void BusScheduler::start(const BusSettings& settings)
{
    settings_ = settings;
    figures_.clear();
    for (int station : settings_.stations)
        figures_[station];
    rounds_ = 0;
    scale_ = LuxScale();
    pointReadAt_.clear();
    answeredInRound_.reset();
    enter(Phase::Opening);
    applyTimeout();
    keeper_.start(settings_.reopen);
    if (keeper_.isUp())
        beginRound();
}

void BusScheduler::enter(Phase phase)
{
    // A watch that is to end begins no round: only the request on the line is waited for.
    if (phase == Phase::Stopping || phase == Phase::Away || phase == Phase::Stopped)
        pause_.stop();
    phase_ = phase;
}

void BusScheduler::applyTimeout()
{
    master_.setRetries(settings_.retries); // by default a silent station costs one timeout
    master_.setTimeout(settings_.timeoutMs > 0
                           ? settings_.timeoutMs
                           : linetime::defaultTimeoutMs(
                                 master_.baud(), modbus::readReplyBytes(settings_.registers)) +
                                 master_.lineLatencyMs());
}

void BusScheduler::change(const BusSettings& settings)
{
    settings_ = settings;
    for (auto it = figures_.begin(); it != figures_.end();)
        it = settings_.stations.contains(it->first) ? std::next(it) : figures_.erase(it);
    for (int station : settings_.stations)
        figures_[station];
    applyTimeout();
}

std::optional<qint64> BusScheduler::roundsSinceAnswer() const
{
    if (!answeredInRound_)
        return std::nullopt;
    return rounds_ - *answeredInRound_;
}

void BusScheduler::stop()
{
    if (!isRunning())
        return;
    enter(Phase::Stopping);
    if (!master_.isBusy()) // between requests, or while the line is away: nothing to wait for
        end();
}

void BusScheduler::beginRound()
{
    if (!keeper_.isUp()) {
        // The round goes on once the line is up.
        if (phase_ == Phase::Pause)
            enter(Phase::Round);
        return;
    }
    // A request served for another master may be on the line, or the gap after it under
    // way: the round begins after them.
    if (master_.isBusy() || gap_.isActive()) {
        enter(Phase::RoundDue);
        return;
    }
    enter(Phase::Round);
    roundClock_.start();
    due_.clear();
    for (int station : settings_.stations) {
        StationFigures& f = figures_[station];
        if (settings_.turns > 0 && f.turns >= settings_.turns)
            continue;
        if (f.waitRounds > 0) {
            --f.waitRounds;
            ++f.turns;
        } else {
            due_ << station;
        }
    }
    next();
}

bool BusScheduler::allTurnsTaken() const
{
    if (settings_.turns <= 0)
        return false;
    for (int station : settings_.stations)
        if (figures_.at(station).turns < settings_.turns)
            return false;
    return true;
}

void BusScheduler::next()
{
    if (!keeper_.switchNow())
        return; // the port asked for is being opened: the rounds go on once it is up
    if (!due_.isEmpty()) {
        ask(due_.takeFirst());
        return;
    }
    emit roundEnded(++rounds_);
    if (!isRunning()) // a receiver of roundEnded stopped the watch, which has ended
        return;
    if (allTurnsTaken()) {
        end();
        return;
    }
    const qint64 left = settings_.periodMs - roundClock_.elapsed();
    if (left <= 0) {
        beginRound();
        return;
    }
    enter(Phase::Pause);
    pause_.start(int(left));
    // The outputs' own requests, then what other masters asked meanwhile, have the idle line.
    if (!master_.isBusy() && !commands_.empty())
        sendCommand();
    else if (served_.mayGo(true) && !master_.isBusy())
        sendServed();
}

std::optional<quint16> BusScheduler::displayMaxOf(int station) const
{
    const auto it = displayMax_.find(station);
    return it == displayMax_.end() ? std::nullopt : std::optional<quint16>(it->second);
}

BusScheduler::Read BusScheduler::readFor(int station) const
{
    // The illuminance alone needs the station's decimal point: read when the watch
    // starts, when the station answers again after a silence, and once a while.
    const auto read = pointReadAt_.find(station);
    const bool pointDue = !scale_.pointOf(station) || read == pointReadAt_.end() ||
                          read->second.hasExpired(settings_.pointRefreshMs);
    return ::readFor(settings_.registers, pointDue,
                     master_.overdueLengths(station, modbus::ReadHoldingRegisters));
}

BusRead readFor(int registers, bool pointDue, const QList<qsizetype>& overdue)
{
    const bool pointOnly = pointDue && registers < DecimalPointRegister + 1;
    // With the decimal point, the display maximum just before it, for the price of a
    // register: what the illuminance stands against when the sensor is saturated.
    const int first = pointOnly ? DisplayMaxRegister : 0;
    const int last = pointOnly ? DecimalPointRegister : registers - 1;
    // A reply that comes after its request timed out cannot be told from the reply to
    // the same request asked again: ask for another number of registers (those needed
    // and fewer, or more around them), so that its byte count tells them apart.
    QList<BusRead> reads;
    if (pointOnly)
        // Fewer is the decimal point alone: it is what the read is for.
        reads << BusRead{first, last - first + 1, true} << BusRead{last, 1, true};
    else
        for (int count = last - first + 1; count >= 1; --count)
            reads << BusRead{first, count, false};
    for (int start = first - 1; start >= 0; --start)
        reads << BusRead{start, last - start + 1, pointOnly};
    for (int end = last + 1; end < RegisterCount; ++end)
        reads << BusRead{first, end - first + 1, pointOnly};
    for (const BusRead& r : reads)
        if (!overdue.contains(modbus::readReplyBytes(r.count)))
            return r;
    return reads.first();
}

void BusScheduler::ask(int station)
{
    const Read read = readFor(station);
    const Frame frame{quint8(station),   modbus::ReadHoldingRegisters, 0, quint8(read.start), 0,
                      quint8(read.count)};
    master_.send(
        frame, [this, station, read](const ModbusMaster::Outcome& o) { ended(station, o, read); });
}

void BusScheduler::ended(int station, const ModbusMaster::Outcome& o, const Read& read)
{
    if (o.kind == ModbusMaster::Outcome::Failed) {
        lineFailed(master_.errorText());
        return;
    }
    emit exchanged(o);
    StationFigures& f = figures_[station];
    f.requests += o.sent.size();
    for (ReplyClass how : o.sent)
        f.add(how);
    const ReadSent sent{quint8(station), modbus::ReadHoldingRegisters, quint8(read.start)};
    const auto registers = o.kind == ModbusMaster::Outcome::Reply ? replyRegisters(o.frame, sent)
                                                                  : std::optional<QList<quint16>>();
    if (registers && !registers->isEmpty()) {
        f.lastHow = ReplyClass::Reply;
        f.roundsApart.reset();
        f.waitRounds = 0;
        f.everAnswered = true;
        f.missedInRow = 0;
        answeredInRound_ = rounds_;
        f.times.add(o.ms);
        const int displayMax = DisplayMaxRegister - read.start;
        if (displayMax >= 0 && displayMax < registers->size())
            displayMax_[station] = registers->at(displayMax);
        if (read.pointOnly) {
            scale_.note(station, registers->value(DecimalPointRegister - read.start));
            pointReadAt_[station].start();
            due_.prepend(station); // its illuminance, now that it can be scaled
        } else {
            const Reading r = makeReading(scale_, station, read.start, *registers);
            f.lastReadingMs = r.time.toMSecsSinceEpoch();
            ++f.turns;
            emit reading(r, o.ms);
        }
    } else {
        // A sensor that was away may come back set otherwise.
        pointReadAt_.erase(station);
        ++f.missedInRow;
        ++f.turns;
        const ReplyClass how = o.sent.isEmpty() ? ReplyClass::NoReply : o.sent.last();
        f.lastHow = how;
        // Silence and garbage each cost a timeout: ask that station less often, when
        // there are others it would keep waiting.
        if (how != ReplyClass::Exception && settings_.stations.size() > 1)
            f.waitRounds = f.roundsApart.next() - 1;
        emit missed(station, how);
    }
    if (!isRunning())
        return; // a receiver stopped the watch and it has ended
    afterExchange(true);
}

void BusScheduler::afterExchange(bool own)
{
    if (own)
        served_.ownEnded();
    if (settings_.gapMs > 0 && phase_ != Phase::Stopping) {
        gap_.start(settings_.gapMs);
        return;
    }
    proceed();
}

// After each exchange on the line, the watch's own or a served one, and the gap after it:
// what the phase waits for next.
void BusScheduler::proceed()
{
    switch (phase_) {
    case Phase::Stopping:
        end();
        return;
    case Phase::Stopped:
    case Phase::Opening:
    case Phase::Away:
        return;
    case Phase::Round:
    case Phase::Pause:
    case Phase::RoundDue:
        break;
    }
    if (!commands_.empty() && keeper_.isUp())
        sendCommand();
    else if (served_.mayGo(phase_ == Phase::Pause) && keeper_.isUp())
        sendServed();
    else if (phase_ == Phase::RoundDue)
        beginRound();
    else if (phase_ == Phase::Round)
        next();
    // In the pause, the next round comes when it is due.
}

bool BusScheduler::serve(const Frame& frame, ModbusMaster::Done done)
{
    if (!isRunning() || !keeper_.isUp() || phase_ == Phase::Stopping) {
        done({ModbusMaster::Outcome::Failed, {}, 0, 0, {}, false});
        return true;
    }
    if (!served_.push(frame, std::move(done)))
        return false;
    // The line idle between rounds: at once.
    if (phase_ == Phase::Pause && !master_.isBusy() && !gap_.isActive())
        sendServed();
    return true;
}

void BusScheduler::sendServed()
{
    ServedQueue::Request s = served_.take();
    emit servedWaited(s.queued.nsecsElapsed() / 1e6);
    sendBetween(s.frame, std::move(s.done));
}

void BusScheduler::sendBetween(const Frame& frame, ModbusMaster::Done done)
{
    master_.send(frame, [this, done = std::move(done)](const ModbusMaster::Outcome& o) {
        done(o);
        if (!isRunning())
            return;
        if (o.kind != ModbusMaster::Outcome::Failed)
            afterExchange(false);
        else
            lineFailed(master_.errorText());
    });
}

void BusScheduler::command(const Frame& frame, ModbusMaster::Done done)
{
    if (!isRunning() || !keeper_.isUp() || phase_ == Phase::Stopping) {
        done({ModbusMaster::Outcome::Failed, {}, 0, 0, {}, false});
        return;
    }
    commands_.push_back({frame, std::move(done)});
    if (phase_ == Phase::Pause && !master_.isBusy() && !gap_.isActive())
        sendCommand();
}

void BusScheduler::sendCommand()
{
    Command c = std::move(commands_.front());
    commands_.pop_front();
    sendBetween(c.frame, std::move(c.done));
}

void BusScheduler::failWaiting()
{
    for (ServedQueue::Request& s : served_.takeAll())
        s.done({ModbusMaster::Outcome::Failed, {}, 0, 0, {}, false});
    for (Command& c : std::exchange(commands_, {}))
        c.done({ModbusMaster::Outcome::Failed, {}, 0, 0, {}, false});
}

void BusScheduler::lineFailed(const QString& reason)
{
    if (phase_ == Phase::Stopping) {
        emit failed(reason);
        end();
        return;
    }
    keeper_.lost(reason);
}

void BusScheduler::awayNow(const QString& reason)
{
    // Every station is away until it answers on the line opened again. A watch that is
    // to end stays so: the request on the line fails, and the watch ends with it.
    enter(phase_ == Phase::Stopping ? Phase::Stopping : Phase::Away);
    gap_.stop();
    failWaiting();
    due_.clear();
    for (auto& [n, f] : figures_)
        f.missedInRow = std::max(f.missedInRow, StationFigures::MissedBeforeAway);
    pointReadAt_.clear();
    emit lineAway(reason);
}

void BusScheduler::lineUp()
{
    if (!isRunning())
        return;
    if (phase_ == Phase::Stopping) { // no round for a watch that is to end
        end();
        return;
    }
    applyTimeout();
    if (phase_ == Phase::Away)
        emit lineBack();
    else
        emit lineOpened();
    beginRound();
}

void BusScheduler::moveTo(const QString& name, int baud)
{
    keeper_.moveTo(name, baud);
}

void BusScheduler::end()
{
    const bool wasRunning = isRunning();
    enter(Phase::Stopped);
    gap_.stop();
    failWaiting();
    keeper_.stop();
    due_.clear();
    if (wasRunning)
        emit stopped();
}
