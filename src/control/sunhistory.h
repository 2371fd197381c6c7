#pragma once

#include <QList>
#include <QtGlobal>
#include <array>
#include <deque>
#include <optional>
#include <vector>

// The sun a zone saw on its last grow days, minute by minute from each day's start, so
// that the light sum can count on some of it without a weather service (a site behind a
// DTU often has no internet): a low share of what those days brought from this time of
// day to the window's end, and the most any of them brought, for a day that can no
// longer be made up.
class SunHistory {
public:
    static constexpr int Days = 7;
    // Fewer days than this know too little: nothing is counted on.
    static constexpr int LeastDays = 3;
    // The share counted on: the day at this quantile, by nearest rank (of 7, the second
    // least), so that one dark day in a week does not cost the others their credit.
    static constexpr double Quantile = 0.2;

    // A grow day gone: the sun's mol m⁻² in each minute from its start. The oldest of
    // more than Days goes.
    void addDay(const QList<double>& molByMinute);
    int days() const { return int(sums_.size()); }

    // What the days brought from fromS to toS seconds after their start: the share
    // counted on (0 with too few days), and the most (none with no day at all).
    double credit(qint64 fromS, qint64 toS) const;
    std::optional<double> atMost(qint64 fromS, qint64 toS) const;

private:
    // What each day brought between two times, least first.
    struct Brought {
        std::array<double, Days> mol{};
        std::size_t days = 0;
    };
    Brought between(qint64 fromS, qint64 toS) const;

    std::deque<std::vector<double>> sums_; // each day's running sum, sums_[d][m] before minute m
};
