#pragma once

#include <QDate>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <limits>

// A station's light over a span (a minute, an hour, a grow day): the readings in it, the
// seconds its readings covered, the lux-seconds they add up to (the integral over those
// seconds), and the least and most illuminance that covered it; of those seconds, the
// ones a value at the display maximum covered, where the light was at least that and
// the integral is only a floor. A coarser span is the sum of finer ones, exactly;
// seconds no reading covered are a gap, never filled in.
struct Exposure {
    qint64 readings = 0;
    double seconds = 0;
    double luxSeconds = 0;
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    double saturatedSeconds = 0;

    bool isEmpty() const { return readings == 0 && seconds <= 0; }
    // The mean illuminance over the seconds covered; NaN where none were.
    double mean() const { return seconds > 0 ? luxSeconds / seconds : std::nan(""); }
    double luxHours() const { return luxSeconds / 3600; }
    // The minutes a saturated value covered, a part of one counted whole: with any, the
    // integral is only a floor.
    qint64 saturatedMinutes() const { return qint64(std::ceil(saturatedSeconds / 60 - 1e-9)); }
    Exposure& operator+=(const Exposure& other)
    {
        readings += other.readings;
        seconds += other.seconds;
        luxSeconds += other.luxSeconds;
        min = std::min(min, other.min);
        max = std::max(max, other.max);
        saturatedSeconds += other.saturatedSeconds;
        return *this;
    }
    bool operator==(const Exposure&) const = default;
};

// A minute, an hour: the span starts at startS (seconds since the epoch, UTC).
struct SpanRow {
    int station = 0;
    qint64 startS = 0;
    Exposure light;
};

// A grow day of a station (growday.h), and how much of it its readings covered.
struct DayRow {
    int station = 0;
    QDate date;
    qint64 startS = 0;
    qint64 lengthS = 0;
    Exposure light;

    double coverage() const
    {
        return lengthS > 0 ? std::min(1.0, light.seconds / double(lengthS)) : 0;
    }
};
