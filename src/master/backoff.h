#pragma once

#include <algorithm>

// A delay that doubles at each failure, from first up to last, and starts again from
// first after a success: 1, 2, 4 ... 30 s for a line opened again.
class Backoff {
public:
    constexpr Backoff(int firstMs, int lastMs) : first_(firstMs), last_(lastMs), next_(firstMs) {}

    // The delay before the next try; the one after it doubles.
    constexpr int next()
    {
        const int delay = next_;
        next_ = std::min(2 * next_, last_);
        return delay;
    }
    constexpr void reset() { next_ = first_; }
    constexpr int first() const { return first_; }
    constexpr int last() const { return last_; }

private:
    int first_;
    int last_;
    int next_;
};
