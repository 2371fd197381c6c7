/*
 * A bounded first-in, first-out queue: requests leave in the order they came, each spending credit
 * that the owner's own requests earn.
 */
#include "master/servedqueue.h"

bool ServedQueue::push(const Frame& frame, ModbusMaster::Done done)
{
    if (waiting_.size() >= Bound)
        return false;
    QElapsedTimer queued;
    queued.start();
    waiting_.push_back({frame, std::move(done), queued});
    return true;
}

bool ServedQueue::mayGo(bool betweenRounds) const
{
    return !waiting_.empty() && (credit_ >= 1 || betweenRounds);
}

ServedQueue::Request ServedQueue::take()
{
    Request r = std::move(waiting_.front());
    waiting_.pop_front();
    // Floored at 0, since a request let go between rounds may leave with less than 1 credit.
    credit_ = std::max(credit_ - 1, 0.0);
    return r;
}

std::deque<ServedQueue::Request> ServedQueue::takeAll()
{
    return std::exchange(waiting_, {});
}
