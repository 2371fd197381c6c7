#pragma once

#include <QtGlobal>
#include <deque>
#include <optional>

// Readings a second over the last few seconds, as the status line, the page and the
// metrics say it: the readings in the window over its length, so that it falls to 0
// within the window once readings stop, and 0 while the line is away. Until the window
// has filled, from the first readings on, it spans from one spacing before the first,
// so that the first seconds are as right as the rest.
class RateWindow {
public:
    static constexpr qint64 WindowMs = 5000;

    // A reading at ms, on a clock that only goes forward.
    void add(qint64 ms);
    // The readings start again (the line came back): as from the first.
    void restart();
    double perSecond(qint64 nowMs, bool lineUp) const;

private:
    mutable std::deque<qint64> times_;
    std::optional<qint64> first_;
    std::optional<qint64> origin_;
};
