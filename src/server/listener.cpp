#include "server/listener.h"

#include <QTcpSocket>
#include <algorithm>

Listener::Listener(int bound, int idleMs, QObject* parent, int room)
    : QTcpServer(parent), bound_(bound), idleMs_(idleMs), room_(std::max(1, room))
{
    // One wake-up takes in the whole backlog: no more than the room it resumes with.
    if (room_ > 1)
        setListenBacklogSize(room_);
    resume_.setSingleShot(true);
    connect(&resume_, &QTimer::timeout, this, &Listener::resumeIfRoom);
    // Qt stops accepting for good when accept() fails for want of descriptors.
    connect(this, &QTcpServer::acceptError, this, [this] {
        pauseAccepting();
        resume_.start(ResumeMs);
    });
}

void Listener::setBound(int bound)
{
    bound_ = bound;
    resumeIfRoom();
}

void Listener::incomingConnection(qintptr handle)
{
    // Qt takes in all that one wake-up brings, paused or not: a flood that came at once
    // is past the bound here, and what is past it is closed at once, never held.
    if (connections() >= bound_) {
        pauseAccepting();
        QTcpSocket refused;
        if (refused.setSocketDescriptor(handle))
            refused.abort();
        return;
    }
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        Connection& c = connections_[socket];
        if (c.phase != Phase::Idle)
            return; // a byte a minute does not keep a request alive
        c.phase = Phase::Receiving;
        c.deadline->start(RequestMs);
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (socket->bytesToWrite() > 0)
            return;
        Connection& c = connections_[socket];
        c.phase = Phase::Idle;
        c.deadline->start(idleMs_);
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] { closed(socket); });
    connections_.insert(socket, {deadline, Phase::Idle});
    deadline->start(idleMs_);
    addPendingConnection(socket);
    if (connections() >= bound_)
        pauseAccepting();
}

void Listener::requestCame(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->phase = Phase::Answering;
    it->deadline->stop();
}

void Listener::closed(QTcpSocket* socket)
{
    connections_.remove(socket);
    resumeIfRoom();
}

void Listener::resumeIfRoom()
{
    if (isListening() && connections() <= bound_ - room_)
        resumeAccepting();
}
