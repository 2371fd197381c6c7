#include "control/lightmean.h"

void LightMean::add(qint64 ms, double lux)
{
    // A gap longer than the longest span leaves nothing to join the new light to.
    if (!samples_.empty() && ms - samples_.back().ms > keepS_ * 1000)
        samples_.clear();
    samples_.push_back({ms, lux});
    // One sample at or before the longest span's start is kept: it shows the span was seen.
    while (samples_.size() > 1 && samples_[1].ms <= ms - keepS_ * 1000)
        samples_.pop_front();
}

std::optional<double> LightMean::over(qint64 nowMs, qint64 spanS) const
{
    const qint64 from = nowMs - spanS * 1000;
    if (samples_.empty() || samples_.front().ms > from || nowMs - samples_.back().ms > spanS * 1000)
        return std::nullopt;
    double sum = 0;
    int n = 0;
    for (auto it = samples_.rbegin(); it != samples_.rend() && it->ms > from; ++it) {
        sum += it->lux;
        ++n;
    }
    if (n == 0)
        return std::nullopt;
    return sum / n;
}
