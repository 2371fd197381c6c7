#pragma once

#include <QDate>
#include <QTime>

// A grow day: the day a grower counts light by, from a set local time to the same time
// the next day (midnight by default; 06:00, say, for lamps switched on at six). A day
// that changes the clock is an hour shorter or longer.
struct GrowDay {
    QDate date;        // the local date it starts on
    qint64 startS = 0; // seconds since the epoch
    qint64 endS = 0;

    qint64 lengthS() const { return endS - startS; }
    bool operator==(const GrowDay&) const = default;
};

class DayClock {
public:
    DayClock() = default; // midnight
    explicit DayClock(QTime start) : start_(start) {}

    QTime start() const { return start_; }
    // The grow day an instant falls in.
    GrowDay dayOf(qint64 seconds) const;
    // The grow day that starts on date.
    GrowDay day(const QDate& date) const;
    bool operator==(const DayClock&) const = default;

private:
    QTime start_{0, 0};
};

// The grow day instants fall in, one after another: the zone is asked only when an
// instant leaves the day the last one fell in, as the C library reads the zone's file at
// every question and readings and minutes come by the thousand.
class GrowDayCursor {
public:
    const GrowDay& of(const DayClock& clock, qint64 seconds)
    {
        if (seconds < day_.startS || seconds >= day_.endS)
            day_ = clock.dayOf(seconds);
        return day_;
    }

private:
    GrowDay day_;
};

// The start of the UTC hour an instant falls in.
constexpr qint64 hourStartOf(qint64 seconds)
{
    return seconds - ((seconds % 3600) + 3600) % 3600;
}
