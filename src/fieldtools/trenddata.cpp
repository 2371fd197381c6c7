/*
 * Keeps each station's readings as parallel arrays of times and values and answers questions about
 * a span of time. add() appends and records where a missing reading broke the line; stats() and
 * stretches() find the span by binary search, so they depend on add() never letting a station's
 * times go backwards. stretches() cuts the span wherever gapBefore() reports a break and thins
 * crowded spans to their extremes.
 */
#include "fieldtools/trenddata.h"

#include <algorithm>

void TrendData::add(int station, qint64 msecs, double value, int decimals)
{
    auto [it, added] = lines_.try_emplace(station);
    if (added)
        order_ << station;
    Line& l = it->second;
    // The break is stored as the index the new point is about to get, so breaks stays in ascending
    // order, as the binary search in gapBefore() requires. A break asked for before the first
    // point is dropped.
    if (l.breakNext && !l.times.empty())
        l.breaks.push_back(qsizetype(l.times.size()));
    l.breakNext = false;
    l.times.push_back(l.times.empty() ? msecs : std::max(msecs, l.times.back()));
    l.values.push_back(value);
    l.decimals = decimals;
}

void TrendData::breakLine(int station)
{
    // A lookup that created the line here would make add() take the station for a known one and
    // leave it out of order_.
    const auto it = lines_.find(station);
    if (it != lines_.end())
        it->second.breakNext = true;
}

const TrendData::Line* TrendData::line(int station) const
{
    const auto it = lines_.find(station);
    return it == lines_.end() ? nullptr : &it->second;
}

int TrendData::decimals(int station) const
{
    const Line* l = line(station);
    return l ? l->decimals : 0;
}

qsizetype TrendData::size() const
{
    qsizetype n = 0;
    for (const auto& [station, l] : lines_)
        n += qsizetype(l.times.size());
    return n;
}

std::optional<TrendData::Stats> TrendData::stats(int station, qint64 from, qint64 to) const
{
    const Line* l = line(station);
    if (!l)
        return std::nullopt;
    // Both ends count: with times 10, 20, 20, 30 and a span of 20 to 20, first is 1 and last is 3,
    // one past the end.
    const qsizetype first =
        std::lower_bound(l->times.begin(), l->times.end(), from) - l->times.begin();
    const qsizetype last =
        std::upper_bound(l->times.begin(), l->times.end(), to) - l->times.begin();
    if (first >= last)
        return std::nullopt;
    Stats s{l->values[first], l->values[first], 0, last - first};
    double sum = 0;
    for (qsizetype i = first; i < last; ++i) {
        s.min = std::min(s.min, l->values[i]);
        s.max = std::max(s.max, l->values[i]);
        sum += l->values[i];
    }
    s.mean = sum / s.count;
    return s;
}

// Whether the line breaks between points i - 1 and i: a reading went missing there,
// or the gap is much longer than the spacing of the readings around it.
bool TrendData::gapBefore(const Line& l, qsizetype i, qsizetype first, qsizetype last) const
{
    if (std::binary_search(l.breaks.begin(), l.breaks.end(), i))
        return true;
    const qint64 gap = l.times[i] - l.times[i - 1];
    if (gap <= MinGapMs)
        return false;
    // The shorter neighbouring spacing inside the span is the measure. For times 0, 1000, 6000,
    // 7000 and i = 2 the gap is 5000 against 1000, more than three times as long, so the line
    // breaks. Without a neighbour on either side, length alone breaks nothing.
    std::optional<qint64> usual;
    if (i - 2 >= first)
        usual = l.times[i - 1] - l.times[i - 2];
    if (i + 1 < last)
        usual = std::min(usual.value_or(gap), l.times[i + 1] - l.times[i]);
    return usual && gap > GapFactor * *usual;
}

QList<QList<QPointF>> TrendData::stretches(int station, qint64 from, qint64 to, int buckets) const
{
    QList<QList<QPointF>> all;
    const Line* l = line(station);
    if (!l)
        return all;
    const qsizetype first =
        std::lower_bound(l->times.begin(), l->times.end(), from) - l->times.begin();
    const qsizetype last =
        std::upper_bound(l->times.begin(), l->times.end(), to) - l->times.begin();
    if (first >= last)
        return all;
    auto point = [l](qsizetype i) { return QPointF(double(l->times[i]), l->values[i]); };
    const bool thin = last - first > 2 * qsizetype(buckets) && to > from;
    const double width = double(to - from) / std::max(1, buckets);
    auto bucketOf = [&](qsizetype i) {
        return std::min<qint64>(buckets - 1,
                                qint64((l->times[i] - from) / width)); // to is in the last
    };
    QList<QPointF> stretch;
    qsizetype i = first;
    while (i < last) {
        if (i > first && gapBefore(*l, i, first, last)) {
            all << stretch;
            stretch.clear();
        }
        if (!thin) {
            stretch << point(i++);
            continue;
        }
        // One bucket of this stretch: its lowest and highest point, in time order.
        const qint64 bucket = bucketOf(i);
        qsizetype low = i;
        qsizetype high = i;
        // Stops at a gap as well as at the bucket's end, leaving i on the first point beyond it,
        // so that the outer loop meets the same gap and starts a new stretch there.
        for (++i; i < last && bucketOf(i) == bucket && !gapBefore(*l, i, first, last); ++i) {
            if (l->values[i] < l->values[low])
                low = i;
            if (l->values[i] > l->values[high])
                high = i;
        }
        stretch << point(std::min(low, high));
        if (low != high)
            stretch << point(std::max(low, high));
    }
    all << stretch;
    return all;
}
