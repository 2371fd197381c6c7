/*
 * Readings join at the back and leave from the front. Both ways in check the bound first, so a
 * full queue gives up its oldest reading and adds one to dropped_.
 */
#include "monitor/mqttqueue.h"

void MqttQueue::push(const Message& m)
{
    ++queued_;
    if (qsizetype(waiting_.size()) >= bound_) {
        ++dropped_;
        waiting_.pop_front();
    }
    waiting_.push_back(m);
}

void MqttQueue::putBack(const Message& m, bool waitedBefore)
{
    if (!waitedBefore)
        ++queued_;
    if (qsizetype(waiting_.size()) >= bound_) {
        ++dropped_; // the oldest of all: itself
        return;
    }
    waiting_.push_front(m);
}

std::optional<MqttQueue::Message> MqttQueue::take()
{
    if (waiting_.empty())
        return std::nullopt;
    // Moved out before the pop, which destroys the element.
    Message m = std::move(waiting_.front());
    waiting_.pop_front();
    return m;
}
