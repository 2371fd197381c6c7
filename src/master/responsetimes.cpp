/*
 * Keeps a histogram beside a running count and sum: the mean comes from the sum, percentiles and
 * bounds from walking the bins upwards.
 */
#include "master/responsetimes.h"

#include <algorithm>
#include <cmath>

void ResponseTimes::add(double ms)
{
    if (!std::isfinite(ms))
        return; // not measured

    // The bin is clamped but the sum is not: 2500 ms lands in the last bin, yet adds 2500 to the
    // mean's total.
    const qint64 bin = std::clamp<qint64>(std::llround(ms * 10), 0, Bins);
    ++bins_[bin];
    ++count_;
    sum_ += ms;
}

void ResponseTimes::clear()
{
    std::fill(bins_.begin(), bins_.end(), 0);
    count_ = 0;
    sum_ = 0;
}

void ResponseTimes::merge(const ResponseTimes& other)
{
    for (int bin = 0; bin <= Bins; ++bin)
        bins_[bin] += other.bins_[bin];
    count_ += other.count_;
    sum_ += other.sum_;
}

std::optional<double> ResponseTimes::mean() const
{
    return count_ ? std::optional<double>(sum_ / count_) : std::nullopt;
}

std::optional<double> ResponseTimes::percentile(double p) const
{
    if (!count_)
        return std::nullopt;
    // Of 50 times, the 95th percentile is number ceil(47.5) = 48; at least 1, so that p = 0 gives
    // the smallest.
    const qint64 rank = std::max<qint64>(1, qint64(std::ceil(p / 100 * count_)));
    qint64 seen = 0;
    for (int bin = 0; bin <= Bins; ++bin) {
        seen += bins_[bin];
        if (seen >= rank)
            return bin / 10.0;
    }
    return Bins / 10.0;
}

std::vector<qint64> ResponseTimes::countsAtMost(const std::vector<double>& boundsMs) const
{
    std::vector<qint64> counts;
    qint64 n = 0;
    // Carried from bound to bound, so each bin is added once; this needs rising bounds.
    qint64 bin = 0;
    for (double ms : boundsMs) {
        const qint64 last = std::clamp<qint64>(std::llround(ms * 10), 0, Bins);
        for (; bin <= last; ++bin)
            n += bins_[size_t(bin)];
        counts.push_back(n);
    }
    return counts;
}
