/*
 * Moves the line between up, opening and away, and tells the watch of each change by signals.
 * Tries made here go through open(), which acts at once on the master's answer; a pending one is
 * settled later by opened() or openFailed(). A single-shot timer spaces the tries, and start()
 * must come first, as it decides whether a failure is retried.
 */
#include "master/linekeeper.h"

LineKeeper::LineKeeper(ModbusMaster& master, QObject* parent) : QObject(parent), master_(master)
{
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, [this] {
        // A port asked for while the line was away is taken by this try; otherwise the same port
        // is tried again.
        const auto [name, baud] = moveTo_.value_or(std::pair{master_.portName(), master_.baud()});
        moveTo_.reset();
        open(name, baud);
    });
    connect(&master_, &ModbusMaster::opened, this, &LineKeeper::opened);
    connect(&master_, &ModbusMaster::openFailed, this, &LineKeeper::openFailed);
}

void LineKeeper::start(bool reopen)
{
    reopen_ = reopen;
    backoff_.reset();
    moveTo_.reset();
    retry_.stop();
    state_ = master_.isOpen() ? State::Up : State::Opening;
}

void LineKeeper::stop()
{
    if (state_ == State::Opening || state_ == State::Away)
        master_.close();
    state_ = State::Stopped;
    retry_.stop();
}

void LineKeeper::lost(const QString& reason)
{
    if (!reopen_) {
        state_ = State::Stopped;
        emit failed(reason);
        return;
    }
    backoff_.reset();
    state_ = State::Away;
    emit away(reason);
    retryLater();
}

void LineKeeper::retryLater()
{
    state_ = State::Away;
    retry_.start(backoff_.next());
}

void LineKeeper::moveTo(const QString& name, int baud)
{
    if (name == master_.portName() && baud == master_.baud())
        return;
    moveTo_ = {name, baud};
}

bool LineKeeper::switchNow()
{
    // While the line is not up, the port asked for stays stored for the retry timer to take.
    if (!moveTo_ || state_ != State::Up)
        return state_ == State::Up;
    const auto [name, baud] = *std::exchange(moveTo_, std::nullopt);
    open(name, baud);
    return state_ == State::Up;
}

void LineKeeper::open(const QString& name, int baud)
{
    // Noted before the state changes: a move from one open port straight to another emits neither
    // away nor up.
    const bool wasUp = state_ == State::Up;
    state_ = State::Opening;
    switch (master_.open(name, baud)) {
    case ModbusMaster::Opening::Open:
        state_ = State::Up;
        backoff_.reset();
        if (!wasUp)
            emit up();
        return;
    case ModbusMaster::Opening::Pending:
        if (wasUp)
            emit away(QStringLiteral("opening %1").arg(master_.device()));
        return;
    case ModbusMaster::Opening::Failed:
        if (wasUp)
            emit away(master_.errorText());
        openFailed();
        return;
    }
}

void LineKeeper::opened()
{
    // A DTU that dials in while the line is away or waited for: up at once, not at the
    // next try.
    if (state_ != State::Opening && state_ != State::Away)
        return;
    // Otherwise the waiting try would open again a line that is already up.
    retry_.stop();
    if (!master_.isOpen()) {
        open(master_.portName(), master_.baud());
        return;
    }
    state_ = State::Up;
    backoff_.reset();
    emit up();
}

void LineKeeper::openFailed()
{
    if (state_ != State::Opening)
        return;
    if (!reopen_) {
        state_ = State::Stopped;
        emit failed(master_.errorText());
        return;
    }
    // After a loss the first try waits 1 s; if it fails the next waits 2 s, then 4 s, up to 30 s.
    const int delay = backoff_.next();
    emit reopenFailed(master_.error(), master_.errorText(), delay);
    state_ = State::Away;
    retry_.start(delay);
}
