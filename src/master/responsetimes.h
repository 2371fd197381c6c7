#pragma once

#include <QtGlobal>
#include <optional>
#include <vector>

// Response times in 0.1 ms steps up to 2 s (later ones count as 2 s), so that
// the mean and the 95th percentile of any number of them cost a fixed amount of
// memory.
class ResponseTimes {
public:
    void add(double ms);
    void clear();
    // Adds the times of another.
    void merge(const ResponseTimes& other);
    std::optional<double> mean() const;
    std::optional<double> percentile(double p) const;
    qint64 count() const { return count_; }
    double sum() const { return sum_; }
    // How many took at most each of boundsMs (rising), to the 0.1 ms step; those beyond
    // 2 s count as 2 s.
    std::vector<qint64> countsAtMost(const std::vector<double>& boundsMs) const;

private:
    static constexpr int Bins = 20'000;
    std::vector<quint32> bins_ = std::vector<quint32>(Bins + 1); // the last one: beyond 2 s
    qint64 count_ = 0;
    double sum_ = 0;
};
