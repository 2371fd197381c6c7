#include "fieldtools/linkhealth.h"

#include "form/flowtap.h"
#include "modbus/linetiming.h"
#include "serial/serialcomm.h"

#include <cmath>

namespace {

// A reply may seem a little quicker than its baud rate allows: the clocks are only
// read when the event loop comes round.
constexpr double LineTimeTolerance = 0.8;

} // namespace

LinkHealth::LinkHealth(FlowTap& tap, SerialComm& comm, QObject* parent)
    : QObject(parent), comm_(comm)
{
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, &LinkHealth::expire);
    connect(&tap, &FlowTap::readWritten, this, &LinkHealth::onReadWritten);
    connect(&tap, &FlowTap::blockHandled, this,
            [this](PendingKind pending, const ReadSent& sent, const QByteArray& block,
                   const ReplyEffects& effects) {
                if (pending == PendingRead)
                    onBlock(sent, block, effects);
            });
    connect(&comm, &SerialComm::bytesArrived, this, &LinkHealth::onBytes);
    connect(&comm, &SerialComm::opened, this, &LinkHealth::onOpened);
}

int LinkHealth::baud() const
{
    return std::max(1, comm_.Settings().baud);
}

void LinkHealth::onReadWritten(const ReadSent& sent, int count)
{
    OpenRead read{sent, count, {}, {}};
    read.clock.start();
    open_.push_back(read);
    ++figures_.sent;
    if (!deadline_.isActive())
        deadline_.start(NoReplyAfterMs);
    emit changed();
}

std::deque<LinkHealth::OpenRead>::iterator LinkHealth::answered(double replyLineMs)
{
    const double minMs = replyLineMs * LineTimeTolerance;
    // How long replies take here, turnaround and adapter included, once some have come.
    const double usualMs = times_.mean().value_or(replyLineMs);
    const double maxMs = std::max(2 * usualMs, usualMs + 50);
    auto age = [](const OpenRead& r) { return r.clock.nsecsElapsed() / 1e6; };
    // In order: the oldest request this could be the reply to...
    for (auto it = open_.begin(); it != open_.end(); ++it)
        if (age(*it) >= minMs && age(*it) <= maxMs)
            return it;
    // ... else the newest one old enough for a reply to have crossed the line ...
    for (auto it = open_.end(); it != open_.begin();)
        if (age(*--it) >= minMs)
            return it;
    // ... else the line is quicker than its baud rate (a pseudo-terminal): the oldest.
    return open_.begin();
}

void LinkHealth::onBytes(const QByteArray& bytes)
{
    if (open_.empty())
        return;
    // A reply's first byte comes once the request has crossed the line.
    answered(linetime::bytesMs(modbus::RequestBytes, baud()))->bytes += bytes;
}

void LinkHealth::onBlock(const ReadSent& sent, const QByteArray& block, const ReplyEffects& effects)
{
    if (open_.empty())
        return; // a block nobody asked for: the line's own business
    const auto it =
        answered(linetime::transactionMs(baud(), modbus::readReplyBytes(open_.back().count), 0) -
                 linetime::silenceMs(baud()));
    settleBefore(it);
    const OpenRead read = open_.front();
    open_.pop_front();
    if (effects.verdict == ReadVerdict::Decoded)
        decoded(read, !open_.empty());
    else
        settle(read, classifyReply(block, sent.station, sent.function));
}

void LinkHealth::settleBefore(std::deque<OpenRead>::iterator it)
{
    const auto count = it - open_.begin();
    for (qsizetype i = 0; i < count; ++i) {
        const OpenRead read = open_.front();
        open_.pop_front();
        settle(read, classifyReply(read.bytes, read.sent.station, read.sent.function));
    }
}

void LinkHealth::decoded(const OpenRead& read, bool late)
{
    const double ms = read.clock.nsecsElapsed() / 1e6;
    ++figures_.replies;
    if (late)
        ++figures_.late;
    times_.add(ms);
    figures_.lastMs = ms;
    figures_.meanMs = times_.mean();
    figures_.p95Ms = times_.percentile(95);
    emit settled(read.sent, true);
    emit changed();
}

void LinkHealth::settle(const OpenRead& read, ReplyClass how)
{
    // Whole bytes the window never took as a block ended too short for it.
    figures_.add(how == ReplyClass::Reply ? ReplyClass::TooShort : how);
    emit settled(read.sent, false);
    emit changed();
}

void LinkHealth::expire()
{
    while (!open_.empty() && open_.front().clock.elapsed() >= NoReplyAfterMs) {
        const OpenRead read = open_.front();
        open_.pop_front();
        settle(read, classifyReply(read.bytes, read.sent.station, read.sent.function));
    }
    if (!open_.empty())
        deadline_.start(int(std::max<qint64>(1, NoReplyAfterMs - open_.front().clock.elapsed())));
}

void LinkHealth::countExchange(const QList<ReplyClass>& sent, double ms)
{
    for (ReplyClass how : sent) {
        ++figures_.sent;
        if (how != ReplyClass::Reply) {
            figures_.add(how);
            continue;
        }
        ++figures_.replies;
        times_.add(ms);
        if (std::isfinite(ms)) // a time the loop's hold made is no response time
            figures_.lastMs = ms;
        figures_.meanMs = times_.mean();
        figures_.p95Ms = times_.percentile(95);
    }
    emit changed();
}

void LinkHealth::countLate()
{
    ++figures_.late;
    emit changed();
}

void LinkHealth::onOpened(const QString& device)
{
    if (device != device_)
        clear();
    device_ = device;
}

void LinkHealth::clear()
{
    open_.clear();
    deadline_.stop();
    figures_ = {};
    times_.clear();
    emit changed();
}
