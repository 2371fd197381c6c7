#pragma once

#include <QObject>
#include <QTimer>

// How a network line's connection is made, the same for each kind: a deadline after
// which the line gives up; what its transport meets at once inside open() said by
// open()'s return, never by a signal from inside it; and a line closed on purpose never
// said to be lost.
class Connecting : public QObject {
    Q_OBJECT
public:
    explicit Connecting(int deadlineMs, QObject* parent = nullptr) : QObject(parent)
    {
        deadline_.setSingleShot(true);
        deadline_.setInterval(deadlineMs);
        connect(&deadline_, &QTimer::timeout, this, &Connecting::timedOut);
    }

    // open() begins: the deadline runs, and start, what starts the transport, is called
    // with its signals to be said by open() itself.
    template <typename Start> auto begin(Start&& start)
    {
        closing_ = false;
        deadline_.start();
        inOpen_ = true;
        auto started = start();
        inOpen_ = false;
        return started;
    }
    // The connection was made, or open() found it failed at once.
    void end() { deadline_.stop(); }
    // Closed on purpose, or given up: nothing of it is said from now on.
    void close()
    {
        closing_ = true;
        deadline_.stop();
    }
    // Still being made.
    bool active() const { return deadline_.isActive(); }
    bool closing() const { return closing_; }
    // Inside open(): what happens is said by its return.
    bool inOpen() const { return inOpen_; }

signals:
    void timedOut();

private:
    QTimer deadline_;
    bool closing_ = false;
    bool inOpen_ = false;
};
