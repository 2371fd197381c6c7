#pragma once

#include "master/backoff.h"
#include "master/modbusmaster.h"

#include <QObject>
#include <QTimer>
#include <optional>

// Keeps a watch's line open for as long as it runs, months on end: a line being opened
// (a connection under way, a DTU not yet dialled in) is waited for without blocking; a
// line that fails is away, and opened again after 1, 2, 4 ... 30 s, until it is back; a
// DTU that dials in again is taken at once. Another port asked for (a reload) is opened
// between requests.
class LineKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int FirstReopenMs = 1000;
    static constexpr int LastReopenMs = 30'000;

    enum class State {
        Stopped,
        Up,      // open, for requests
        Opening, // being opened, or waiting for its DTU
        Away,    // failed, to be opened again
    };

    explicit LineKeeper(ModbusMaster& master, QObject* parent = nullptr);

    // Keeps the master's line from now on, open or being opened. With reopen, a line
    // that fails is opened again; else it ends the watch (failed()).
    void start(bool reopen);
    // Gives up the line: an opening under way is abandoned, and nothing more is tried.
    void stop();
    State state() const { return state_; }
    bool isUp() const { return state_ == State::Up; }
    bool reopens() const { return reopen_; }
    // The line failed under a request: away, or failed() when it is not to be reopened.
    void lost(const QString& reason);
    // The port to use from now on, opened by switchNow().
    void moveTo(const QString& name, int baud);
    // Opens the port asked for by moveTo, if any; whether the line is still up.
    bool switchNow();

signals:
    // The line is up again, or for the first time.
    void up();
    // The line failed; every station is away until it is up again.
    void away(const QString& reason);
    // It failed and is not to be reopened: the watch ends.
    void failed(const QString& reason);
    // A try to open it again failed, with what the system said; the next comes after
    // delayMs.
    void reopenFailed(PortError error, const QString& detail, int delayMs);

private:
    void open(const QString& name, int baud);
    void opened();
    void openFailed();
    void retryLater();

    ModbusMaster& master_;
    State state_ = State::Stopped;
    bool reopen_ = true;
    Backoff backoff_{FirstReopenMs, LastReopenMs};
    QTimer retry_;
    std::optional<std::pair<QString, int>> moveTo_;
};
