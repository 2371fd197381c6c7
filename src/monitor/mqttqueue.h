#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <deque>
#include <optional>

// The readings waiting for the broker, in the order they came, at most `bound` of them:
// past it the oldest are dropped, and counted. A reading the connection refused at the
// last moment is put back at the front, counted as waiting once, never twice.
class MqttQueue {
public:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        std::optional<qint64> cameAt; // on the reading clock, for the time to the broker
        int qos = -1;                 // the settings' QoS; an event's is 1 at least
    };

    explicit MqttQueue(qsizetype bound) : bound_(bound) {}

    // A reading that waits: counted queued; past the bound the oldest is dropped.
    void push(const Message& m);
    // A reading sent and refused: back at the front, the oldest of all; counted queued
    // only if it had not waited before.
    void putBack(const Message& m, bool waitedBefore);
    std::optional<Message> take();
    bool empty() const { return waiting_.empty(); }
    qsizetype size() const { return qsizetype(waiting_.size()); }
    qint64 queued() const { return queued_; }
    qint64 dropped() const { return dropped_; }

private:
    qsizetype bound_;
    std::deque<Message> waiting_;
    qint64 queued_ = 0;
    qint64 dropped_ = 0;
};
