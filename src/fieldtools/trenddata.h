#pragma once

#include <QList>
#include <QPointF>
#include <optional>
#include <vector>

// The illuminance over time, every value kept; what is drawn is thinned to what
// a chart of some pixels can show.
class TrendData {
public:
    struct Stats {
        double min = 0;
        double max = 0;
        double mean = 0;
        qsizetype count = 0;
    };

    // Times in milliseconds since the epoch; a time earlier than the last one counts as the last.
    void add(qint64 msecs, double value);
    qsizetype size() const { return qsizetype(times_.size()); }

    // Of the values in [from, to].
    std::optional<Stats> stats(qint64 from, qint64 to) const;
    // The points in [from, to] (x: msecs, y: value), or when there are more than twice
    // as many as buckets, each bucket's lowest and highest point in time order, so
    // that no peak is lost.
    QList<QPointF> decimated(qint64 from, qint64 to, int buckets) const;

private:
    std::pair<qsizetype, qsizetype> span(qint64 from, qint64 to) const;

    std::vector<qint64> times_;
    std::vector<double> values_;
};
