#pragma once

#include "master/modbusmaster.h"

#include <QElapsedTimer>
#include <deque>

// The requests other masters (the clients of the watch's Modbus TCP server) asked, waiting
// for the line, and when the next may go. They go between the watch's own requests, at
// most one for two of them while clients ask flat out, so that the watch keeps well over
// half its pace whatever they ask; a client that asks now and then finds credit waiting,
// and waits for one transaction at most; between rounds the idle line is theirs.
class ServedQueue {
public:
    static constexpr std::size_t Bound = 16;
    static constexpr double CreditPerOwn = 0.5;
    static constexpr double MostCredit = 2;

    struct Request {
        Frame frame;
        ModbusMaster::Done done;
        QElapsedTimer queued;
    };

    // False, and nothing queued, when Bound requests already wait.
    bool push(const Frame& frame, ModbusMaster::Done done);
    // Whether the next may go now: after the watch's own request, while credit is left;
    // between rounds, whenever one waits.
    bool mayGo(bool betweenRounds) const;
    // The next, its credit spent.
    Request take();
    // The watch's own request ended: credit for the next served one.
    void ownEnded() { credit_ = std::min(credit_ + CreditPerOwn, MostCredit); }
    // Every request waiting, for a line that is gone.
    std::deque<Request> takeAll();
    std::size_t size() const { return waiting_.size(); }
    bool empty() const { return waiting_.empty(); }

private:
    std::deque<Request> waiting_;
    double credit_ = MostCredit;
};
