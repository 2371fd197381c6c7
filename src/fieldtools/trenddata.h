#pragma once

#include <QList>
#include <QPointF>
#include <map>
#include <optional>
#include <vector>

// The illuminance over time, one line per station, every value kept; what is drawn
// is thinned to what a chart of some pixels can show, and broken where readings
// are missing, so that no line is drawn through readings that never happened.
class TrendData {
public:
    struct Stats {
        double min = 0;
        double max = 0;
        double mean = 0;
        qsizetype count = 0;
    };

    // A gap between two readings breaks the line when it is longer than this many
    // spacings of its neighbours, and longer than MinGapMs.
    static constexpr int GapFactor = 3;
    static constexpr qint64 MinGapMs = 1000;

    // A reading of station at msecs since the epoch, shown with decimals digits; a
    // time earlier than the station's last one counts as the last.
    void add(int station, qint64 msecs, double value, int decimals);
    // A reading of station was due and did not come: its line breaks here.
    void breakLine(int station);
    // A reading came whose illuminance could not be scaled (no decimal point known).
    void noteUnscaled(qint64 msecs) { lastUnscaled_ = msecs; }
    std::optional<qint64> lastUnscaled() const { return lastUnscaled_; }

    // The stations, in the order their first reading came.
    QList<int> stations() const { return order_; }
    int decimals(int station) const;
    // Readings of all stations.
    qsizetype size() const;

    // Of station's values in [from, to].
    std::optional<Stats> stats(int station, qint64 from, qint64 to) const;
    // The stretches of station's line in [from, to] (x: msecs, y: value), each
    // with every point, or, when the span holds more than twice as many points as
    // buckets, each bucket's lowest and highest point in time order, so that no
    // peak is lost.
    QList<QList<QPointF>> stretches(int station, qint64 from, qint64 to, int buckets) const;

private:
    struct Line {
        std::vector<qint64> times;
        std::vector<double> values;
        std::vector<qsizetype> breaks; // indexes where a stretch begins after a missing reading
        bool breakNext = false;
        int decimals = 0;
    };

    const Line* line(int station) const;
    bool gapBefore(const Line& l, qsizetype i, qsizetype first, qsizetype last) const;

    std::map<int, Line> lines_;
    QList<int> order_;
    std::optional<qint64> lastUnscaled_;
};
