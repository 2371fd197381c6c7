#include "master/busscheduler.h"

#include "modbus/readframe.h"
#include "modbus/readreply.h"
#include "modbus/linetiming.h"
#include "sensor/registers.h"

BusScheduler::BusScheduler(ModbusMaster& master, QObject* parent) : QObject(parent), master_(master)
{
    // A DTU that dials in again: the line is back at once, not at the next try.
    connect(&master_, &ModbusMaster::lineReady, this, [this] {
        if (running_ && lineAway_ && !stopping_) {
            reopenDelayMs_ = FirstReopenMs;
            tryReopen();
        }
    });
    connect(&master_, &ModbusMaster::lateReply, this, [this](int station) {
        const auto it = figures_.find(station);
        if (running_ && it != figures_.end())
            ++it->second.late;
    });
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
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
    running_ = true;
    stopping_ = false;
    lineAway_ = false;
    reopenDelayMs_ = FirstReopenMs;
    applyTimeout();
    pause_.disconnect(this);
    beginRound();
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
    if (!running_)
        return;
    stopping_ = true;
    if (!master_.isBusy()) // between requests, or while the line is away: nothing to wait for
        end();
}

qsizetype BusScheduler::servedWaiting() const
{
    return qsizetype(served_.size());
}

void BusScheduler::beginRound()
{
    inRoundPause_ = false;
    pause_.disconnect(this);
    if (lineAway_)
        return;
    // A request served for another master may be on the line, or the gap after it under
    // way: the round begins after them.
    if (master_.isBusy() || gap_.isActive()) {
        roundDue_ = true;
        return;
    }
    roundClock_.start();
    due_.clear();
    for (int station : settings_.stations) {
        StationFigures& f = figures_[station];
        if (f.waitRounds > 0)
            --f.waitRounds;
        else
            due_ << station;
    }
    next();
}

void BusScheduler::next()
{
    pause_.disconnect(this);
    if (stopping_) {
        end();
        return;
    }
    if (moveTo_) {
        const auto [device, baud] = *std::exchange(moveTo_, std::nullopt);
        if (master_.open(device, baud) != PortError::None) {
            goAway(master_.errorText());
            return;
        }
        applyTimeout();
    }
    if (!due_.isEmpty()) {
        ask(due_.takeFirst());
        return;
    }
    emit roundEnded(++rounds_);
    if (!running_) // a receiver of roundEnded stopped the watch, which has ended
        return;
    const qint64 left = settings_.periodMs - roundClock_.elapsed();
    if (left <= 0) {
        beginRound();
        return;
    }
    inRoundPause_ = true;
    connect(&pause_, &QTimer::timeout, this, &BusScheduler::beginRound);
    pause_.start(int(left));
    // What other masters asked meanwhile has the idle line.
    if (!served_.empty() && !master_.isBusy())
        sendServed();
}

BusScheduler::Read BusScheduler::readFor(int station) const
{
    // The illuminance alone needs the station's decimal point: read when the watch
    // starts, when the station answers again after a silence, and once a while.
    const auto read = pointReadAt_.find(station);
    const bool pointOnly =
        settings_.registers < DecimalPointRegister + 1 &&
        (!scale_.pointOf(station) || read == pointReadAt_.end() ||
         read->second.hasExpired(settings_.pointRefreshMs));
    const int first = pointOnly ? DecimalPointRegister : 0;
    const int last = pointOnly ? DecimalPointRegister : settings_.registers - 1;
    // A reply that comes after its request timed out cannot be told from the reply to
    // the same request asked again: ask for another number of registers (those needed
    // and fewer, or more around them), so that its byte count tells them apart.
    const QList<qsizetype> overdue = master_.overdueLengths(station, 3);
    QList<Read> reads;
    for (int count = last - first + 1; count >= 1; --count)
        reads << Read{first, count, pointOnly};
    for (int start = first - 1; start >= 0; --start)
        reads << Read{start, last - start + 1, pointOnly};
    for (int end = last + 1; end < RegisterCount; ++end)
        reads << Read{first, end - first + 1, pointOnly};
    for (const Read& r : reads)
        if (!overdue.contains(modbus::readReplyBytes(r.count)))
            return r;
    return reads.first();
}

void BusScheduler::ask(int station)
{
    const Read read = readFor(station);
    const Frame frame{quint8(station), 3, 0, quint8(read.start), 0, quint8(read.count)};
    master_.send(frame, [this, station, read](const ModbusMaster::Outcome& o) {
        take(station, o, read);
    });
}

void BusScheduler::take(int station, const ModbusMaster::Outcome& o, const Read& read)
{
    if (o.kind == ModbusMaster::Outcome::Failed) {
        if (!settings_.reopen || stopping_) {
            emit failed(master_.errorText());
            end();
            return;
        }
        goAway(master_.errorText());
        return;
    }
    emit exchanged(o);
    StationFigures& f = figures_[station];
    f.requests += o.sent.size();
    for (ReplyClass how : o.sent)
        f.add(how);
    const ReadSent sent{quint8(station), 3, quint8(read.start)};
    const auto registers = o.kind == ModbusMaster::Outcome::Reply ? replyRegisters(o.frame, sent)
                                                                  : std::optional<QList<quint16>>();
    if (registers && !registers->isEmpty()) {
        f.every = 1;
        f.waitRounds = 0;
        f.everAnswered = true;
        f.missedInRow = 0;
        answeredInRound_ = rounds_;
        f.times.add(o.ms);
        if (read.pointOnly) {
            scale_.note(station, registers->value(DecimalPointRegister - read.start));
            pointReadAt_[station].start();
            due_.prepend(station); // its illuminance, now that it can be scaled
        } else {
            const Reading r = makeReading(scale_, station, read.start, *registers);
            f.lastReadingMs = r.time.toMSecsSinceEpoch();
            emit reading(r, o.ms);
        }
    } else {
        // A sensor that was away may come back set otherwise.
        pointReadAt_.erase(station);
        ++f.missedInRow;
        const ReplyClass how = o.sent.isEmpty() ? ReplyClass::NoReply : o.sent.last();
        // Silence and garbage each cost a timeout: ask that station less often, when
        // there are others it would keep waiting.
        if (how != ReplyClass::Exception && settings_.stations.size() > 1) {
            f.every = std::min(2 * f.every, MostRoundsSkipped);
            f.waitRounds = f.every - 1;
        }
        emit missed(station, how);
    }
    if (!running_)
        return; // a receiver stopped the watch and it has ended
    afterExchange(true);
}

void BusScheduler::afterExchange(bool own)
{
    if (own)
        servedCredit_ = std::min(servedCredit_ + ServedCreditPerOwn, ServedCreditMost);
    if (settings_.gapMs > 0 && !stopping_) {
        gap_.start(settings_.gapMs);
        return;
    }
    proceed();
}

void BusScheduler::proceed()
{
    if (stopping_) {
        end();
        return;
    }
    // Requests served for other masters go between the watch's own, at most one for two
    // of them while clients ask flat out, so that the watch keeps well over half its pace
    // whatever they ask; a client that asks now and then finds credit and waits for one
    // transaction at most. Between rounds, the line is theirs.
    if (!served_.empty() && !lineAway_ && (servedCredit_ >= 1 || inRoundPause_)) {
        servedCredit_ = std::max(servedCredit_ - 1, 0.0);
        sendServed();
        return;
    }
    if (roundDue_) {
        roundDue_ = false;
        beginRound();
        return;
    }
    if (inRoundPause_)
        return; // the next round comes when it is due
    next();
}

bool BusScheduler::serve(const Frame& frame, ModbusMaster::Done done)
{
    if (!running_ || lineAway_ || stopping_) {
        done({ModbusMaster::Outcome::Failed, {}, 0, 0, {}, false});
        return true;
    }
    if (served_.size() >= ServedQueueBound)
        return false;
    QElapsedTimer queued;
    queued.start();
    served_.push_back({frame, std::move(done), queued});
    // The line idle between rounds: at once.
    if (inRoundPause_ && !master_.isBusy() && !gap_.isActive())
        sendServed();
    return true;
}

void BusScheduler::sendServed()
{
    Served s = std::move(served_.front());
    served_.pop_front();
    emit servedWaited(s.queued.nsecsElapsed() / 1e6);
    master_.send(s.frame, [this, done = std::move(s.done)](const ModbusMaster::Outcome& o) {
        done(o);
        if (running_ && o.kind != ModbusMaster::Outcome::Failed)
            afterExchange(false);
        else if (running_)
            goAway(master_.errorText());
    });
}

void BusScheduler::failServed()
{
    while (!served_.empty()) {
        const ModbusMaster::Done done = std::move(served_.front().done);
        served_.pop_front();
        done({ModbusMaster::Outcome::Failed, {}, 0, 0, {}, false});
    }
}

void BusScheduler::goAway(const QString& reason)
{
    // Every station is away until it answers on the line opened again.
    lineAway_ = true;
    inRoundPause_ = false;
    gap_.stop();
    failServed();
    due_.clear();
    for (auto& [n, f] : figures_)
        f.missedInRow = std::max(f.missedInRow, StationFigures::MissedBeforeAway);
    pointReadAt_.clear();
    emit lineAway(reason);
    reopenDelayMs_ = FirstReopenMs;
    reopenLater();
}

void BusScheduler::moveTo(const QString& device, int baud)
{
    if (device == master_.device() && baud == master_.baud())
        return;
    moveTo_ = {device, baud};
}

void BusScheduler::reopenLater()
{
    pause_.disconnect(this);
    connect(&pause_, &QTimer::timeout, this, &BusScheduler::tryReopen);
    pause_.start(reopenDelayMs_);
}

void BusScheduler::tryReopen()
{
    pause_.disconnect(this);
    if (stopping_) {
        end();
        return;
    }
    const auto [device, baud] = moveTo_.value_or(std::pair{master_.device(), master_.baud()});
    moveTo_.reset();
    const PortError error = master_.open(device, baud);
    if (error != PortError::None) {
        reopenDelayMs_ = std::min(2 * reopenDelayMs_, LastReopenMs);
        emit reopenFailed(error, master_.errorText(), reopenDelayMs_);
        reopenLater();
        return;
    }
    lineAway_ = false;
    applyTimeout();
    emit lineBack();
    beginRound();
}

void BusScheduler::end()
{
    gap_.stop();
    inRoundPause_ = false;
    roundDue_ = false;
    failServed();
    pause_.stop();
    pause_.disconnect(this);
    const bool wasRunning = running_;
    running_ = false;
    stopping_ = false;
    due_.clear();
    if (wasRunning)
        emit stopped();
}
