#include "fieldtools/linkhealth.h"

#include "form/flowtap.h"
#include "serial/serialcomm.h"

LinkHealth::LinkHealth(FlowTap& tap, SerialComm& comm, QObject* parent) : QObject(parent)
{
    deadline_.setSingleShot(true);
    deadline_.setInterval(NoReplyAfterMs);
    connect(&deadline_, &QTimer::timeout, this, &LinkHealth::settle);
    connect(&tap, &FlowTap::readWritten, this, &LinkHealth::onReadWritten);
    connect(&tap, &FlowTap::blockHandled, this,
            [this](PendingKind pending, const ReadSent&, const ReplyEffects& effects) {
                onBlock(pending, effects);
            });
    connect(&tap, &FlowTap::countersReset, this, &LinkHealth::onReset);
    connect(&comm, &SerialComm::bytesArrived, this, [this](qsizetype count) {
        if (open_)
            open_->bytes += count;
    });
}

void LinkHealth::onReadWritten()
{
    settle();
    open_.emplace();
    open_->clock.start();
    ++figures_.sent;
    deadline_.start();
    emit changed();
}

void LinkHealth::onBlock(PendingKind pending, const ReplyEffects& effects)
{
    if (pending != PendingRead || !open_)
        return;
    if (effects.verdict != ReadVerdict::Decoded) {
        open_->rejected = effects.verdict;
        return;
    }
    const double ms = open_->clock.nsecsElapsed() / 1e6;
    open_.reset();
    deadline_.stop();
    ++figures_.decoded;
    times_.add(ms);
    figures_.lastMs = ms;
    figures_.meanMs = times_.mean();
    figures_.p95Ms = times_.percentile(95);
    emit changed();
}

void LinkHealth::settle()
{
    if (!open_)
        return;
    if (!open_->rejected)
        ++(open_->bytes > 0 ? figures_.tooShort : figures_.noReply);
    else if (*open_->rejected == ReadVerdict::BadCrc)
        ++figures_.badCrc;
    else if (*open_->rejected == ReadVerdict::TooShort)
        ++figures_.tooShort;
    else
        ++figures_.wrongStationOrFunction;
    open_.reset();
    deadline_.stop();
    emit changed();
}

void LinkHealth::onReset()
{
    open_.reset();
    deadline_.stop();
    figures_ = {};
    times_.clear();
    emit changed();
}
