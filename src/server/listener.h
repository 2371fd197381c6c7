#pragma once

#include <QHash>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// A TCP listener that a flood of connections cannot take down, for the watch's HTTP
// listener and its Modbus TCP server. At most `bound` connections are open at a time;
// more wait in the system's backlog until `room` places are free (one, unless asked),
// but those that one wake-up has already taken in past the bound are closed. With more
// room the backlog is no longer than it, so that what waited there fits in at once: a
// health check behind a flood is taken in, not closed. A request must come whole within
// RequestMs of its first byte, so that one sent a byte at a time holds nothing for long;
// a connection idle for idleMs between an answer and its next request is closed. When
// the system has no descriptor left, accepting pauses, and resumes as soon as one of
// ours closes or a second later: never spinning on it, never stopping for good.
//
// A request is taken to have come whole once its answer goes out; an owner that answers
// later (after the bus) says so sooner with requestCame(). A socket the owner takes from
// nextPendingConnection() is its own to read, answer and close.
class Listener : public QTcpServer {
    Q_OBJECT
public:
    static constexpr int RequestMs = 5000;
    static constexpr int ResumeMs = 1000;

    Listener(int bound, int idleMs, QObject* parent = nullptr, int room = 1);

    void setBound(int bound);
    int bound() const { return bound_; }
    qsizetype connections() const { return connections_.size(); }
    // A request of socket has come whole: no deadline while it waits for its answer.
    void requestCame(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr handle) override;

private:
    enum class Phase { Idle, Receiving, Answering };
    struct Connection {
        QTimer* deadline = nullptr;
        Phase phase = Phase::Idle;
    };

    void closed(QTcpSocket* socket);
    void resumeIfRoom();

    int bound_;
    int idleMs_;
    int room_;
    QHash<QTcpSocket*, Connection> connections_;
    QTimer resume_;
};
