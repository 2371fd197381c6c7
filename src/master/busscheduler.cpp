#include "master/busscheduler.h"

#include "modbus/readframe.h"
#include "modbus/readreply.h"
#include "sensor/linetiming.h"
#include "sensor/registers.h"

BusScheduler::BusScheduler(ModbusMaster& master, QObject* parent) : QObject(parent), master_(master)
{
    pause_.setSingleShot(true);
    pause_.setTimerType(Qt::PreciseTimer);
}

void BusScheduler::start(const BusSettings& settings)
{
    settings_ = settings;
    figures_.clear();
    for (int station : settings_.stations)
        figures_[station];
    rounds_ = 0;
    running_ = true;
    stopping_ = false;
    master_.setRetries(settings_.retries); // by default a silent station costs one timeout
    master_.setTimeout(
        settings_.timeoutMs > 0
            ? settings_.timeoutMs
            : linetime::defaultTimeoutMs(master_.baud(),
                                         linetime::readReplyBytes(settings_.registers)));
    pause_.disconnect(this);
    beginRound();
}

void BusScheduler::stop()
{
    if (!running_)
        return;
    stopping_ = true;
    if (!master_.isBusy()) // between requests: nothing to wait for
        end();
}

void BusScheduler::beginRound()
{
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
    connect(&pause_, &QTimer::timeout, this, &BusScheduler::beginRound);
    pause_.start(int(left));
}

void BusScheduler::ask(int station)
{
    // The illuminance alone needs the station's decimal point, read once.
    const bool pointOnly =
        settings_.registers < DecimalPointRegister + 1 && !scale_.pointOf(station);
    const Frame frame = pointOnly ? oneRegisterRead(station, DecimalPointRegister)
                                  : Frame{quint8(station), 3, 0, 0, 0, quint8(settings_.registers)};
    master_.send(frame, [this, station, pointOnly](const ModbusMaster::Outcome& o) {
        take(station, o, pointOnly);
    });
}

void BusScheduler::take(int station, const ModbusMaster::Outcome& o, bool pointOnly)
{
    if (o.kind == ModbusMaster::Outcome::Failed) {
        emit failed(master_.errorText());
        end();
        return;
    }
    StationFigures& f = figures_[station];
    f.requests += o.sent.size();
    for (ReplyClass how : o.sent)
        f.add(how);
    const ReadSent sent{quint8(station), 3, quint8(pointOnly ? DecimalPointRegister : 0)};
    const auto registers = o.kind == ModbusMaster::Outcome::Reply ? replyRegisters(o.frame, sent)
                                                                  : std::optional<QList<quint16>>();
    if (registers && !registers->isEmpty()) {
        f.every = 1;
        f.waitRounds = 0;
        f.times.add(o.ms);
        if (pointOnly) {
            scale_.note(station, registers->first());
            due_.prepend(station); // its illuminance, now that it can be scaled
        } else {
            emit reading(makeReading(scale_, station, 0, *registers), o.ms);
        }
    } else {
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
    if (settings_.gapMs > 0 && !stopping_) {
        connect(&pause_, &QTimer::timeout, this, &BusScheduler::next);
        pause_.start(settings_.gapMs);
        return;
    }
    next();
}

void BusScheduler::end()
{
    pause_.stop();
    pause_.disconnect(this);
    const bool wasRunning = running_;
    running_ = false;
    stopping_ = false;
    due_.clear();
    if (wasRunning)
        emit stopped();
}
