#pragma once

#include <QtGlobal>
#include <deque>
#include <optional>

// A zone's light as it came, reading by reading, for its mean over the last minutes:
// a rule judged on the mean, not on a reading, lets a passing cloud go by. A mean is
// known only once the light has been seen for the whole span; before, and after a gap
// of more than the span, it is not, and nothing is decided on it.
class LightMean {
public:
    explicit LightMean(qint64 keepS = 0) : keepS_(keepS) {}

    void add(qint64 ms, double lux);
    // The mean over the span that ends at nowMs, if the light was seen all that while.
    std::optional<double> over(qint64 nowMs, qint64 spanS) const;
    void clear() { samples_.clear(); }

private:
    struct Sample {
        qint64 ms;
        double lux;
    };
    qint64 keepS_;
    std::deque<Sample> samples_;
};
