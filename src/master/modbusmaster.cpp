#include "master/modbusmaster.h"

#include "master/lines.h"
#include "modbus/crc.h"
#include "sensor/linetiming.h"

#include <cmath>

namespace {

// Clocks are read when the event loop comes round, so a reply may seem a little
// quicker than the line allows.
constexpr double LineTimeTolerance = 0.8;
// How long a request that went unanswered may still be answered, at the least, and
// how many such requests are remembered.
constexpr int OverdueAtLeastMs = 2000;
constexpr std::size_t MostOverdue = 64;

bool isWrite(quint8 function)
{
    return function == 5 || function == 6 || function == 15 || function == 16;
}

} // namespace

ModbusMaster::ModbusMaster(QObject* parent) : QObject(parent)
{
    timeout_.setSingleShot(true);
    timeout_.setTimerType(Qt::PreciseTimer);
    connect(&timeout_, &QTimer::timeout, this, &ModbusMaster::timedOut);
    silence_.setSingleShot(true);
    silence_.setTimerType(Qt::PreciseTimer);
    // Bytes may have come while it waited (a late reply): the silence is counted again.
    connect(&silence_, &QTimer::timeout, this, [this] {
        if (done_)
            attempt();
    });
    quiet_.start();
}

ModbusMaster::~ModbusMaster()
{
    close();
}

ModbusMaster::PortError ModbusMaster::open(const QString& device, int baud)
{
    // A network line that is up stays as it is: a DTU that has just dialled in, say.
    // Its baud rate is the far line's, set on its server, not here.
    const bool keep = line_ && device == device_ && line_->isOpen() && !line_->setsBaud();
    abandon();
    if (line_ && !keep)
        line_->close();
    // The same line opened again keeps what it holds (a listener a DTU dials in to).
    if (line_ && device != device_) {
        // Possibly from inside one of its own signals.
        line_->disconnect(this);
        line_.release()->deleteLater();
    }
    device_ = device;
    baud_ = baud;
    if (!line_)
        connectLine(makeLine(device));
    overdue_.clear();
    heard_.clear();
    quietNeededMs_ = 0;
    lineKeepsTime_ = true;
    return keep ? PortError::None : line_->open(baud);
}

void ModbusMaster::connectLine(std::unique_ptr<Line> line)
{
    line_ = std::move(line);
    connect(line_.get(), &Line::received, this, &ModbusMaster::onReceived);
    connect(line_.get(), &Line::lost, this, &ModbusMaster::onLost);
    connect(line_.get(), &Line::ready, this, &ModbusMaster::lineReady);
    connect(line_.get(), &Line::written, this, [this] {
        if (!onLine_)
            return;
        // The clock of a frame starts when it has been handed on.
        sentAt_.start();
        wentOut_ = true;
        quiet_.start();
        if (frame_[0] == 0) {
            quietNeededMs_ = BroadcastTurnaroundMs;
            attempts_ << ReplyClass::NoReply;
            end({Outcome::Broadcast, {}, 0, 0, {}});
            return;
        }
        timeout_.start(timeoutMs_);
    });
}

void ModbusMaster::abandon()
{
    // The request under way calls back no one.
    done_ = nullptr;
    onLine_ = false;
    timeout_.stop();
    silence_.stop();
}

void ModbusMaster::close()
{
    abandon();
    if (line_)
        line_->close();
}

bool ModbusMaster::isOpen() const
{
    return line_ && line_->isOpen();
}

void ModbusMaster::setTimeout(int ms)
{
    timeoutMs_ = std::max(ms, LeastTimeoutMs);
}

void ModbusMaster::send(const Frame& frame, Done done)
{
    frame_ = frame;
    done_ = std::move(done);
    attempts_.clear();
    wentOut_ = false;
    attempt();
}

void ModbusMaster::attempt()
{
    if (!isOpen()) {
        attempts_ << ReplyClass::NoReply;
        end({Outcome::Failed, {}, 0, 0, {}});
        return;
    }
    const double needed =
        std::max(double(quietNeededMs_), baud_ > 0 ? linetime::silenceMs(baud_) : 0.0);
    const double left = needed - quiet_.nsecsElapsed() / 1e6;
    if (left > 0) {
        silence_.start(int(std::ceil(left)));
        return;
    }
    transmit();
}

void ModbusMaster::transmit()
{
    if (!isOpen() || !done_)
        return;
    quietNeededMs_ = 0;
    // What came since the last request and made no late reply is nobody's.
    if (!heard_.isEmpty())
        emit bytesReceived(std::exchange(heard_, {}), false);
    Frame sealed = frame_;
    putCrc(sealed);
    sealed_ = toBytes(sealed);
    onLine_ = true;
    sentAt_.start(); // until the line says it has the bytes
    emit frameSent(sealed_);
    line_->write(sealed_);
}

void ModbusMaster::onReceived(const QByteArray& bytes)
{
    quiet_.start();
    heard_ += bytes;
    scan();
}

qsizetype ModbusMaster::expectedLength() const
{
    switch (frame_[1]) {
    case 1:
    case 2:
        return 5 + ((frame_[4] << 8 | frame_[5]) + 7) / 8;
    case 3:
    case 4:
        return linetime::readReplyBytes(frame_[4] << 8 | frame_[5]);
    default:
        return linetime::WriteReplyBytes;
    }
}

QList<qsizetype> ModbusMaster::overdueLengths(int station, quint8 function) const
{
    const qint64 keepMs = std::max(OverdueAtLeastMs, 2 * timeoutMs_);
    QList<qsizetype> lengths;
    for (const Overdue& o : overdue_)
        if (o.station == station && o.function == function && o.sentAt.elapsed() <= keepMs)
            lengths << o.length;
    return lengths;
}

bool ModbusMaster::answersOverdue(const QByteArray& frame, std::deque<Overdue>::iterator* which)
{
    const qint64 keepMs = std::max(OverdueAtLeastMs, 2 * timeoutMs_);
    while (!overdue_.empty() && overdue_.front().sentAt.elapsed() > keepMs)
        overdue_.pop_front();
    const bool exception = quint8(frame[1]) & 0x80;
    for (auto it = overdue_.begin(); it != overdue_.end(); ++it)
        if (it->station == quint8(frame[0]) && it->function == (quint8(frame[1]) & 0x7F) &&
            (exception || it->length == frame.size())) {
            *which = it;
            return true;
        }
    return false;
}

void ModbusMaster::scan()
{
    const bool stream = line_ && line_->isStream();
    const QByteArray heartbeat = line_ ? line_->heartbeat() : QByteArray();
    while (!heard_.isEmpty()) {
        // A half-duplex converter may hand the request back before the reply; a write's
        // echo cannot be told from its reply, and is its reply's equal.
        if (onLine_ && !isWrite(frame_[1]) && heard_.startsWith(sealed_)) {
            emit bytesReceived(sealed_, false);
            heard_.remove(0, sealed_.size());
            continue;
        }
        // A DTU's heartbeat between frames is no frame.
        if (!heartbeat.isEmpty() && heard_.startsWith(heartbeat)) {
            heard_.remove(0, heartbeat.size());
            continue;
        }
        if (!heartbeat.isEmpty() && heartbeat.startsWith(heard_))
            return; // it may be one, still coming
        const std::optional<qsizetype> length = replyFrameLength(heard_);
        if ((!length || (*length > 0 && heard_.size() >= *length && !crcHolds(heard_.first(*length)))) &&
            stream) {
            // On a stream nothing tells where a frame begins but the frame itself: a byte
            // that begins none is passed over.
            emit bytesReceived(heard_.first(1), false);
            heard_.remove(0, 1);
            continue;
        }
        if (!length || *length == 0 || heard_.size() < *length)
            return;
        const QByteArray frame = heard_.first(*length);
        if (!crcHolds(frame))
            return; // garbled: the timeout tells
        const bool exception = quint8(frame[1]) & 0x80;
        const bool asked = onLine_ && quint8(frame[0]) == frame_[0] &&
                           (quint8(frame[1]) & 0x7F) == frame_[1] &&
                           (exception || *length == expectedLength());
        std::deque<Overdue>::iterator overdue;
        const bool late = answersOverdue(frame, &overdue);
        const double ms = sentAt_.nsecsElapsed() / 1e6;
        // No reply to this request could have crossed the line yet.
        const bool tooSoon =
            ms < linetime::bytesMs(double(sealed_.size() + *length), baud_) * LineTimeTolerance;
        // A pseudo-terminal carries bytes at once, whatever its baud rate: a reply
        // sooner than the line allows, with no other request it could answer, says
        // the line keeps no time, and the time then tells nothing.
        if (asked && !late && tooSoon)
            lineKeepsTime_ = false;
        if (asked && !(late && tooSoon && lineKeepsTime_)) {
            heard_.remove(0, *length);
            emit bytesReceived(frame, true);
            if (!heard_.isEmpty())
                emit bytesReceived(std::exchange(heard_, {}), false);
            attempts_ << (exception ? ReplyClass::Exception : ReplyClass::Reply);
            end({exception ? Outcome::Exception : Outcome::Reply, frame,
                 exception && frame.size() > 2 ? quint8(frame[2]) : quint8(0), ms, {}});
            return;
        }
        if (!late)
            return; // another station's or function's frame: the timeout tells
        overdue_.erase(overdue);
        heard_.remove(0, *length);
        emit bytesReceived(frame, false);
        emit lateReply(quint8(frame[0]));
    }
}

void ModbusMaster::timedOut()
{
    if (!onLine_)
        return;
    onLine_ = false;
    const quint8 station = frame_[0];
    const quint8 function = frame_[1];
    const ReplyClass how = classifyReply(heard_, station, function);
    if (how == ReplyClass::NoReply) {
        overdue_.push_back({station, function, expectedLength(), sentAt_});
        if (overdue_.size() > MostOverdue)
            overdue_.pop_front();
    } else {
        emit bytesReceived(std::exchange(heard_, {}), false);
    }
    // A whole frame from the station asked that is no reply to what was asked.
    attempts_ << (how == ReplyClass::Reply ? ReplyClass::Foreign : how);
    if (attempts_.size() <= retries_) {
        attempt();
        return;
    }
    end({how == ReplyClass::NoReply ? Outcome::NoReply : Outcome::Garbled, {}, 0,
         sentAt_.nsecsElapsed() / 1e6, {}});
}

void ModbusMaster::onLost()
{
    if (!done_)
        return;
    attempts_ << (onLine_ ? classifyReply(heard_, frame_[0], frame_[1]) : ReplyClass::NoReply);
    heard_.clear();
    end({Outcome::Failed, {}, 0, sentAt_.nsecsElapsed() / 1e6, {}});
}

void ModbusMaster::end(Outcome outcome)
{
    onLine_ = false;
    timeout_.stop();
    silence_.stop();
    outcome.sent = attempts_;
    outcome.wentOut = wentOut_;
    if (const Done done = std::exchange(done_, nullptr))
        done(outcome);
}
