/*
 * Asks each station address in a range, at one baud rate after another, and reports what answers.
 * The sweep is a chain of callbacks with one request under way at a time: nextBaud() opens the
 * line, next() picks an address, probe() asks it, and the outcome leads back to next(). Addresses
 * that answered with garbage are gathered in garbled_ and asked again in further rounds before the
 * next baud rate. Every way out of a sweep goes through end(), which closes the master.
 */
#include "master/scanner.h"

#include "modbus/linetiming.h"
#include "modbus/readframe.h"
#include "modbus/readreply.h"
#include "sensor/illuminance.h"
#include "sensor/registers.h"

#include <QTimer>
#include <cmath>

namespace {

// What one silent address costs: the silence before the request, and the timeout,
// which runs from the request handed to the port, while it crosses the line.
double perAddressMs(const ScanSettings& settings, int baud)
{
    return linetime::silenceMs(baud) + scanTimeoutMs(settings, baud);
}

} // namespace

int scanTimeoutMs(const ScanSettings& settings, int baud)
{
    // Zero or less asks for the automatic timeout; a timeout that was set is raised to the least
    // the baud rate allows.
    if (settings.timeoutMs <= 0)
        return Scanner::automaticTimeoutMs(baud);
    return std::max(settings.timeoutMs, Scanner::leastTimeoutMs(baud));
}

int Scanner::automaticTimeoutMs(int baud)
{
    return linetime::timeoutMs(baud, ProbeReplyBytes, ProbeTurnaroundMs);
}

int Scanner::leastTimeoutMs(int baud)
{
    return std::max(ModbusMaster::LeastTimeoutMs, linetime::leastResponseMs(baud, ProbeReplyBytes));
}

Scanner::Scanner(ModbusMaster& master, QObject* parent) : QObject(parent), master_(master)
{
    connect(&master_, &ModbusMaster::opened, this, [this] {
        // The master also says opened() when a DTU dials in again; the flag is cleared as it is
        // read, so one awaited opening begins one sweep.
        if (std::exchange(waitingForLine_, false))
            beginBaud();
    });
    connect(&master_, &ModbusMaster::openFailed, this, [this] {
        if (!std::exchange(waitingForLine_, false))
            return;
        emit failed(master_.error(), master_.errorText());
        end(true);
    });
}

double Scanner::estimateSeconds(const ScanSettings& settings)
{
    double ms = 0;
    // Both ends count: 1 to 247 is 247 addresses. Retry rounds and decimal point reads are not
    // foreseen.
    for (int baud : settings.bauds)
        ms += (settings.to - settings.from + 1) * perAddressMs(settings, baud);
    return ms / 1000;
}

void Scanner::start(const QString& device, const ScanSettings& settings)
{
    settings_ = settings;
    device_ = device;
    // nextBaud() steps forward before it looks, so the first rate is index 0.
    baudIndex_ = -1;
    done_ = 0;
    // A range whose end lies before its start counts as empty rather than negative.
    total_ = int(settings.bauds.size()) * std::max(0, settings.to - settings.from + 1);
    running_ = true;
    stopping_ = false;
    master_.setRetries(0); // garbled addresses are asked again by the sweep itself
    nextBaud();
}

void Scanner::stop()
{
    if (!running_)
        return;
    // A request under way is left to end; next() then sees the flag. While the line is awaited no
    // callback would come, so the sweep ends here.
    stopping_ = true;
    if (waitingForLine_) // no request on the line to wait for
        end(true);
}

void Scanner::nextBaud()
{
    if (++baudIndex_ >= settings_.bauds.size()) {
        end(false);
        return;
    }
    switch (master_.open(device_, baud())) {
    case ModbusMaster::Opening::Open:
        beginBaud();
        return;
    case ModbusMaster::Opening::Pending:
        waitingForLine_ = true; // the sweep begins once the line is open
        return;
    case ModbusMaster::Opening::Failed:
        emit failed(master_.error(), master_.errorText());
        end(true);
        return;
    }
}

void Scanner::beginBaud()
{
    // stop() may have come while the line was opening, before there was a request whose end could
    // notice it.
    if (stopping_) {
        end(true);
        return;
    }
    QList<int> range;
    for (int station = settings_.from; station <= settings_.to; ++station)
        range << station;
    retryRound_ = 0;
    doneAtBaud_ = 0;
    // Timed afresh at each baud rate, as secondsLeft() divides it by the addresses done at that
    // rate.
    clock_.start();
    // A network adds its own time to the automatic timeout.
    beginRound(range, scanTimeoutMs(settings_, baud()) +
                          (settings_.timeoutMs > 0 ? 0 : master_.lineLatencyMs()));
    next();
}

void Scanner::beginRound(const QList<int>& stations, int timeoutMs)
{
    // Copied before garbled_ is cleared: a retry round passes garbled_ itself as stations.
    round_ = stations;
    position_ = 0;
    roundTimeoutMs_ = timeoutMs;
    garbled_.clear();
    master_.setTimeout(timeoutMs);
}

void Scanner::next()
{
    if (stopping_) {
        end(true);
        return;
    }
    if (position_ < round_.size()) {
        const int station = round_[position_++];
        emit progress(baud(), station, done_, total_, secondsLeft());
        probe(station);
        return;
    }
    // Each retry round doubles the timeout of the one before: 200 ms, then 400, then 800. The
    // total grows by the addresses asked again, so that the progress count stays within it.
    if (retryRound_ < settings_.retries && !garbled_.isEmpty()) {
        ++retryRound_;
        total_ += int(garbled_.size());
        beginRound(garbled_, 2 * roundTimeoutMs_);
        next();
        return;
    }
    // Something is there, but nothing it says checks out: a wiring or baud rate
    // problem a technician must see, not an empty address.
    for (int station : std::exchange(garbled_, {}))
        emit found({station, baud(), FoundSensor::Status::Garbled, 0, std::nullopt, 0});
    nextBaud();
}

void Scanner::probe(int station)
{
    const Frame frame = oneRegisterRead(station, 0);
    master_.send(frame, [this, station](const ModbusMaster::Outcome& o) {
        // Counted for every outcome, silence included; the decimal point read that may follow is
        // not counted.
        ++done_;
        ++doneAtBaud_;
        if (const auto illuminance = oneRegisterValue(o.frame, station, 0)) {
            // The sensor is reported after this second read, which also moves the sweep on, hence
            // the return.
            readDecimalPoint(
                {station, baud(), FoundSensor::Status::Ok, *illuminance, std::nullopt, o.ms});
            return;
        }
        if (o.kind == ModbusMaster::Outcome::Exception)
            emit found({station, baud(), FoundSensor::Status::Exception, 0, std::nullopt, o.ms});
        // Not reported yet, as a later round may still get a whole reply.
        if (o.kind == ModbusMaster::Outcome::Garbled)
            garbled_ << station;
        // The master has closed the line by now, so asking further addresses would be useless.
        if (o.kind == ModbusMaster::Outcome::Failed) {
            emit failed(PortError::Other, master_.errorText());
            end(true);
            return;
        }
        next();
    });
}

void Scanner::readDecimalPoint(FoundSensor sensor)
{
    const Frame frame = oneRegisterRead(sensor.station, DecimalPointRegister);
    master_.send(frame, [this, sensor](const ModbusMaster::Outcome& o) mutable {
        // Without a usable answer lux stays empty, and the sensor is reported all the same.
        if (const auto point = oneRegisterValue(o.frame, sensor.station, DecimalPointRegister))
            sensor.lux = Lux::of(sensor.illuminance, *point);
        emit found(sensor);
        next();
    });
}

// The line is closed and the flags are cleared before finished() goes out, so that a handler finds
// the scanner idle and may start another sweep.
void Scanner::end(bool stopped)
{
    waitingForLine_ = false;
    master_.close();
    running_ = false;
    stopping_ = false;
    emit finished(stopped);
}

// From five addresses on, the measured average replaces the estimate: 5 in 1000 ms make 200 ms
// each, so 100 left at this rate take 20 s.
int Scanner::secondsLeft() const
{
    // At this baud rate, what the addresses have cost so far; later ones, the estimate.
    const double here =
        doneAtBaud_ >= 5 ? double(clock_.elapsed()) / doneAtBaud_ : perAddressMs(settings_, baud());
    double ms = (round_.size() - position_) * here;
    // Rates still to come are counted with the whole range, without retries.
    for (qsizetype b = baudIndex_ + 1; b < settings_.bauds.size(); ++b)
        ms += (settings_.to - settings_.from + 1) * perAddressMs(settings_, settings_.bauds[b]);
    return int(std::ceil(ms / 1000));
}
