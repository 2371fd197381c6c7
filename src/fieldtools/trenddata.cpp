#include "fieldtools/trenddata.h"

#include <algorithm>

void TrendData::add(qint64 msecs, double value)
{
    times_.push_back(times_.empty() ? msecs : std::max(msecs, times_.back()));
    values_.push_back(value);
}

std::pair<qsizetype, qsizetype> TrendData::span(qint64 from, qint64 to) const
{
    const auto first = std::lower_bound(times_.begin(), times_.end(), from);
    const auto last = std::upper_bound(first, times_.end(), to);
    return {first - times_.begin(), last - times_.begin()};
}

std::optional<TrendData::Stats> TrendData::stats(qint64 from, qint64 to) const
{
    const auto [first, last] = span(from, to);
    if (first == last)
        return std::nullopt;
    Stats s{values_[first], values_[first], 0, last - first};
    double sum = 0;
    for (qsizetype i = first; i < last; ++i) {
        s.min = std::min(s.min, values_[i]);
        s.max = std::max(s.max, values_[i]);
        sum += values_[i];
    }
    s.mean = sum / s.count;
    return s;
}

QList<QPointF> TrendData::decimated(qint64 from, qint64 to, int buckets) const
{
    const auto [first, last] = span(from, to);
    QList<QPointF> points;
    auto point = [this](qsizetype i) { return QPointF(double(times_[i]), values_[i]); };
    if (last - first <= 2 * qsizetype(buckets) || to <= from) {
        for (qsizetype i = first; i < last; ++i)
            points << point(i);
        return points;
    }
    const double width = double(to - from) / buckets;
    auto bucketOf = [&](qsizetype i) {
        return std::min<qint64>(buckets - 1,
                                qint64((times_[i] - from) / width)); // to is in the last
    };
    qsizetype i = first;
    while (i < last) {
        const qint64 bucket = bucketOf(i);
        qsizetype low = i;
        qsizetype high = i;
        for (; i < last && bucketOf(i) == bucket; ++i) {
            if (values_[i] < values_[low])
                low = i;
            if (values_[i] > values_[high])
                high = i;
        }
        points << point(std::min(low, high));
        if (low != high)
            points << point(std::max(low, high));
    }
    return points;
}
