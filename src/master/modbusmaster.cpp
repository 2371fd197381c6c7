#include "master/modbusmaster.h"

#include "line/makeline.h"
#include "modbus/crc.h"
#include "modbus/linetiming.h"
#include "modbus/protocol.h"

#include <cmath>

namespace {

// Clocks are read when the event loop comes round, so a reply may seem a little
// quicker than the line allows.
constexpr double LineTimeTolerance = 0.8;
// How long a request that went unanswered may still be answered, at the least, and
// how many such requests are remembered.
constexpr int OverdueAtLeastMs = 2000;
constexpr std::size_t MostOverdue = 64;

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
        if (phase_ == Phase::Quiet)
            attempt();
    });
    quiet_.start();
}

ModbusMaster::~ModbusMaster()
{
    close();
}

ModbusMaster::Opening ModbusMaster::open(std::unique_ptr<Line> line, const QString& name, int baud)
{
    close();
    if (line_) {
        line_->disconnect(this);
        line_.release()->deleteLater();
    }
    connectLine(std::move(line));
    // The line is the port's, whatever its name would make.
    if (const auto port = parsePortName(name); std::holds_alternative<PortName>(port))
        port_ = std::get<PortName>(port);
    return open(name, baud);
}

ModbusMaster::Opening ModbusMaster::open(const QString& name, int baud)
{
    const auto parsed = parsePortName(name);
    if (const QString* wrong = std::get_if<QString>(&parsed)) {
        close();
        if (line_) {
            line_->disconnect(this);
            line_.release()->deleteLater();
        }
        port_ = PortName{PortName::Kind::Serial, name.section(u'?', 0, 0), {}, false, {}, {}};
        nameError_ = *wrong;
        return Opening::Failed;
    }
    const PortName port = std::get<PortName>(parsed);
    // A network line that is up stays as it is: a DTU that has just dialled in, say.
    // Its baud rate is the far line's, set on its server, not here.
    const bool keep = line_ && port == port_ && line_->isOpen() && !line_->setsBaud();
    abandon();
    if (line_ && !keep)
        line_->close();
    // The same line opened again keeps what it holds (a listener a DTU dials in to).
    if (line_ && port != port_) {
        // Possibly from inside one of its own signals.
        line_->disconnect(this);
        line_.release()->deleteLater();
    }
    port_ = port;
    baud_ = baud;
    if (!line_)
        connectLine(makeLine(port));
    overdue_.clear();
    framer_ = RtuFramer();
    framer_.setStream(line_->isStream());
    framer_.setHeartbeat(line_->heartbeat());
    framer_.setEcho(line_->echoes() ? RtuFramer::Echo::Yes : RtuFramer::Echo::Unknown);
    stray_.clear();
    echoCheck_.clear();
    quietNeededMs_ = 0;
    lineKeepsTime_ = true;
    return keep ? Opening::Open : line_->open(baud);
}

void ModbusMaster::connectLine(std::unique_ptr<Line> line)
{
    line_ = std::move(line);
    connect(line_.get(), &Line::received, this, &ModbusMaster::onReceived);
    connect(line_.get(), &Line::lost, this, &ModbusMaster::onLost);
    connect(line_.get(), &Line::opened, this, &ModbusMaster::opened);
    connect(line_.get(), &Line::openFailed, this, &ModbusMaster::openFailed);
    connect(line_.get(), &Line::notice, this, &ModbusMaster::notice);
    connect(line_.get(), &Line::written, this, [this] {
        if (!onLine())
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
        enter(Phase::Awaiting);
        timeout_.start(timeoutMs_);
    });
}

void ModbusMaster::enter(Phase phase)
{
    if (phase != Phase::Quiet)
        silence_.stop();
    if (phase != Phase::Awaiting)
        timeout_.stop();
    // The framer looks for the frame's echo from the moment it is handed on until the
    // request ends or the frame is sent again.
    if (onLine() && phase != Phase::Awaiting)
        framer_.expectNothing();
    phase_ = phase;
}

void ModbusMaster::abandon()
{
    // The request under way calls back no one.
    done_ = nullptr;
    enter(Phase::Idle);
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
    double left = needed - quiet_.nsecsElapsed() / 1e6;
    if (!echoCheck_.isEmpty())
        left = std::max(left, echoCheckMs_ - echoCheckSince_.nsecsElapsed() / 1e6);
    if (left > 0) {
        enter(Phase::Quiet);
        silence_.start(int(std::ceil(left)));
        return;
    }
    transmit();
}

void ModbusMaster::transmit()
{
    if (!isOpen() || !done_)
        return;
    enter(Phase::Handing);
    quietNeededMs_ = 0;
    echoCheck_.clear();
    // What came since the last request and made no late reply is nobody's.
    if (const QByteArray nobodys = stray_ + framer_.takePending(); !nobodys.isEmpty())
        emit bytesReceived(nobodys, false);
    stray_.clear();
    Frame sealed = frame_;
    putCrc(sealed);
    sealed_ = toBytes(sealed);
    framer_.expect(sealed_);
    sentAt_.start(); // until the line says it has the bytes
    emit frameSent(sealed_);
    line_->write(sealed_);
}

void ModbusMaster::onReceived(const QByteArray& bytes)
{
    quiet_.start();
    framer_.add(bytes);
    takePieces();
}

qsizetype ModbusMaster::expectedLength() const
{
    return modbus::expectedReplyLength(frame_[1], quint16(frame_[4] << 8 | frame_[5]));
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
    const bool exception = quint8(frame[1]) & modbus::ExceptionBit;
    for (auto it = overdue_.begin(); it != overdue_.end(); ++it)
        if (it->station == quint8(frame[0]) &&
            it->function == (quint8(frame[1]) & ~modbus::ExceptionBit) &&
            (exception || it->length == frame.size())) {
            *which = it;
            return true;
        }
    return false;
}

void ModbusMaster::takePieces()
{
    while (const std::optional<RtuFramer::Piece> piece = framer_.next()) {
        switch (piece->kind) {
        case RtuFramer::Piece::Heartbeat:
            break;
        case RtuFramer::Piece::Echo:
        case RtuFramer::Piece::Noise:
            emit bytesReceived(piece->bytes, false);
            break;
        case RtuFramer::Piece::Frame:
            if (!takeFrame(piece->bytes))
                return;
            break;
        }
    }
}

bool ModbusMaster::takeFrame(const QByteArray& frame)
{
    // The copy a line that echoes sends after a write's echo: it does echo.
    if (!echoCheck_.isEmpty() && frame == echoCheck_) {
        echoCheck_.clear();
        framer_.setEcho(RtuFramer::Echo::Yes);
        emit bytesReceived(frame, false);
        return true;
    }
    const bool exception = quint8(frame[1]) & modbus::ExceptionBit;
    const quint8 code = exception && frame.size() > 2 ? quint8(frame[2]) : 0;
    const bool asked = onLine() && quint8(frame[0]) == frame_[0] &&
                       (quint8(frame[1]) & ~modbus::ExceptionBit) == frame_[1] &&
                       (exception || frame.size() == expectedLength());
    std::deque<Overdue>::iterator overdue;
    const bool late = answersOverdue(frame, &overdue);
    const double measured = sentAt_.nsecsElapsed() / 1e6;
    const double ms = measured > timeoutMs_ ? std::nan("") : measured;
    // No reply to this request could have crossed the line yet.
    const bool tooSoon =
        measured <
        linetime::bytesMs(double(sealed_.size() + frame.size()), baud_) * LineTimeTolerance;
    // A pseudo-terminal carries bytes at once, whatever its baud rate: a reply sooner
    // than the line allows, with no other request it could answer, says the line keeps
    // no time, and the time then tells nothing.
    if (asked && !late && tooSoon)
        lineKeepsTime_ = false;
    if (asked && !(late && tooSoon && lineKeepsTime_)) {
        if (!stray_.isEmpty())
            emit bytesReceived(std::exchange(stray_, {}), false);
        emit bytesReceived(frame, true);
        if (!framer_.pending().isEmpty())
            emit bytesReceived(framer_.takePending(), false);
        if (exception && modbus::meansNoReply(code)) {
            unanswered(ReplyClass::NoReply, {Outcome::NoReply, frame, code, ms, {}});
            return false;
        }
        if (!exception && modbus::isWrite(frame_[1]) &&
            framer_.echo() == RtuFramer::Echo::Unknown) {
            echoCheck_ = frame;
            echoCheckSince_ = sentAt_;
            echoCheckMs_ =
                std::min(timeoutMs_, linetime::defaultTimeoutMs(baud_, modbus::WriteReplyBytes) +
                                         lineLatencyMs());
        }
        attempts_ << (exception ? ReplyClass::Exception : ReplyClass::Reply);
        end({exception ? Outcome::Exception : Outcome::Reply, frame, code, ms, {}});
        return false;
    }
    if (!late) {
        stray_ += frame; // another station's or function's frame: the timeout tells
        return true;
    }
    overdue_.erase(overdue);
    emit bytesReceived(frame, false);
    // A gateway that said nobody answered, after the master gave up: no reply all the same.
    if (!(exception && modbus::meansNoReply(code)))
        emit lateReply(quint8(frame[0]));
    return true;
}

void ModbusMaster::timedOut()
{
    if (phase_ != Phase::Awaiting)
        return;
    const quint8 station = frame_[0];
    const quint8 function = frame_[1];
    const ReplyClass how = classifyReply(unclaimed(), station, function);
    if (how == ReplyClass::NoReply) {
        overdue_.push_back({station, function, expectedLength(), sentAt_});
        if (overdue_.size() > MostOverdue)
            overdue_.pop_front();
    } else {
        emit bytesReceived(unclaimed(), false);
        stray_.clear();
        framer_.clear();
    }
    // A whole frame from the station asked that is no reply to what was asked.
    const ReplyClass counted = how == ReplyClass::Reply ? ReplyClass::Foreign : how;
    unanswered(counted, {how == ReplyClass::NoReply ? Outcome::NoReply : Outcome::Garbled,
                         {},
                         0,
                         sentAt_.nsecsElapsed() / 1e6,
                         {}});
}

void ModbusMaster::unanswered(ReplyClass how, const Outcome& outcome)
{
    attempts_ << how;
    if (attempts_.size() <= retries_) {
        attempt();
        return;
    }
    end(outcome);
}

void ModbusMaster::onLost()
{
    if (phase_ == Phase::Idle)
        return;
    attempts_ << (onLine() ? classifyReply(unclaimed(), frame_[0], frame_[1])
                           : ReplyClass::NoReply);
    stray_.clear();
    framer_.clear();
    end({Outcome::Failed, {}, 0, sentAt_.nsecsElapsed() / 1e6, {}});
}

void ModbusMaster::end(Outcome outcome)
{
    enter(Phase::Idle);
    outcome.sent = attempts_;
    outcome.wentOut = wentOut_;
    if (const Done done = std::exchange(done_, nullptr))
        done(outcome);
}
