#include "control/sunhistory.h"

#include <algorithm>
#include <cmath>

namespace {

// A day's running sum at an instant seconds after its start, a minute's share by its
// seconds: the window's end rarely falls on a whole minute of a day's start.
double sumAt(const std::vector<double>& sums, qint64 seconds)
{
    if (seconds <= 0)
        return 0;
    const auto minutes = qint64(sums.size()) - 1;
    const qint64 m = seconds / 60;
    if (m >= minutes)
        return sums.back();
    const double part = double(seconds % 60) / 60;
    return sums[m] + (sums[m + 1] - sums[m]) * part;
}

} // namespace

void SunHistory::addDay(const QList<double>& molByMinute)
{
    std::vector<double> sums(molByMinute.size() + 1, 0.0);
    for (qsizetype m = 0; m < molByMinute.size(); ++m)
        sums[m + 1] = sums[m] + std::max(0.0, molByMinute[m]);
    sums_.push_back(std::move(sums));
    while (sums_.size() > Days)
        sums_.pop_front();
}

SunHistory::Brought SunHistory::between(qint64 fromS, qint64 toS) const
{
    Brought b;
    // Seven at most, in order as they come.
    for (const auto& sums : sums_) {
        const double mol = std::max(0.0, sumAt(sums, toS) - sumAt(sums, fromS));
        std::size_t i = b.days++;
        for (; i > 0 && b.mol[i - 1] > mol; --i)
            b.mol[i] = b.mol[i - 1];
        b.mol[i] = mol;
    }
    return b;
}

double SunHistory::credit(qint64 fromS, qint64 toS) const
{
    if (days() < LeastDays)
        return 0;
    const Brought b = between(fromS, toS);
    const auto rank = std::max<std::size_t>(1, std::size_t(std::ceil(Quantile * b.days)));
    return b.mol[rank - 1];
}

std::optional<double> SunHistory::atMost(qint64 fromS, qint64 toS) const
{
    if (sums_.empty())
        return std::nullopt;
    const Brought b = between(fromS, toS);
    return b.mol[b.days - 1];
}
