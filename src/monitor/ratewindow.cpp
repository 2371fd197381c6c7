/*
 * Keeps the times of recent readings and turns their number into a rate.
 */
#include "monitor/ratewindow.h"

#include <algorithm>

void RateWindow::add(qint64 ms)
{
    // The second reading fixes origin_: times 1000 and 1500 put it at 500, so at 1500 the span is
    // 1000 ms and the rate 2 a second.
    if (!first_)
        first_ = ms;
    else if (!origin_)
        origin_ = *first_ - (ms - *first_);
    times_.push_back(ms);
}

void RateWindow::restart()
{
    times_.clear();
    first_.reset();
    origin_.reset();
}

double RateWindow::perSecond(qint64 nowMs, bool lineUp) const
{
    while (!times_.empty() && times_.front() <= nowMs - WindowMs)
        times_.pop_front();
    if (!lineUp || times_.empty())
        return 0;
    // At least 1, so the division holds; a lone reading has no origin and counts over the whole
    // window, 0.2 a second.
    const qint64 span = origin_ ? std::clamp<qint64>(nowMs - *origin_, 1, WindowMs) : WindowMs;
    return double(times_.size()) * 1000 / double(span);
}
