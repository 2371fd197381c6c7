#include "record/logimport.h"

#include "sensor/registers.h"

#include <algorithm>
#include <limits>

LogImport::LogImport(RecordStore& store, DayClock clock, std::optional<qint64> keepFromS)
    : store_(store), clock_(clock), keepFromS_(keepFromS)
{
}

void LogImport::add(const LoggedReading& r)
{
    log_.push_back({r.time.toMSecsSinceEpoch(), r.station, r.lux, r.raw, r.displayMax});
    ++readings_;
}

std::optional<QString> LogImport::endOfLog()
{
    std::stable_sort(log_.begin(), log_.end(), [](const Logged& a, const Logged& b) {
        return a.station != b.station ? a.station < b.station : a.ms < b.ms;
    });
    for (const Logged& r : log_) {
        if (r.displayMax)
            displayMax_[r.station] = *r.displayMax;
        const auto max = displayMax_.constFind(r.station);
        const bool saturated = r.raw && max != displayMax_.cend() && atDisplayMaximum(*r.raw, *max);
        for (const SpanRow& m : accumulator_.add(r.station, r.ms, r.lux, std::nullopt, saturated))
            minutes_[{r.station, m.startS}] += m.light;
        lastMinute_[r.station] = r.ms / 60'000 * 60;
    }
    log_.clear();
    log_.shrink_to_fit();
    return write(false);
}

std::optional<QString> LogImport::finish()
{
    if (const auto why = endOfLog())
        return why;
    return write(true);
}

std::optional<QString> LogImport::write(bool all)
{
    // A station's minute of its last reading, and those after, may still gain from the
    // next reading's hold: they wait for the next log.
    QList<SpanRow> settled;
    for (auto it = minutes_.begin(); it != minutes_.end();) {
        const auto& [station, start] = it->first;
        if (!all && start >= lastMinute_.value(station)) {
            ++it;
            continue;
        }
        settled << SpanRow{station, start, it->second};
        it = minutes_.erase(it);
    }
    if (!settled.isEmpty()) {
        if (const auto why = store_.putMinutes(settled, clock_))
            return why;
        written_ += settled.size();
    }
    if (!keepFromS_)
        return std::nullopt;
    // An hour or a grow day is rolled up from its minutes: those of one still to be
    // written stay until it is. What is still to come is no older than a station's last
    // reading.
    qint64 before = *keepFromS_;
    if (!all)
        for (qint64 last : std::as_const(lastMinute_))
            before = std::min(before, hourStartOf(clock_.dayOf(last).startS));
    const auto gone = store_.forgetMinutesBefore(before, std::numeric_limits<qint64>::max());
    if (const QString* why = std::get_if<QString>(&gone))
        return *why;
    return std::nullopt;
}
