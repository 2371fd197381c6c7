#pragma once

#include "control/lightmean.h"
#include "control/sunhistory.h"
#include "control/zone.h"
#include "control/zonelight.h"
#include "record/daylight.h"
#include "record/recordstore.h"

#include <QDate>
#include <QList>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

// A switch the replayed zone made, or a word it said (a day out of reach).
struct ReplaySwitch {
    qint64 s = 0;
    ZoneOutput output = ZoneOutput::Lamps;
    std::optional<bool> to; // none: a word, not a switch
    QString reason;
    bool operator==(const ReplaySwitch&) const = default;
};

// A grow day as the replayed zone ran it, beside the fixed photoperiod (the lamps on
// through the window) and a controller that knew the day's sun in advance.
struct ReplayDay {
    QDate date;
    QList<ReplaySwitch> switches;
    double lampSeconds = 0;
    int starts = 0;
    int shadeMoves = 0;
    double sunMol = 0;  // the sun's light sum, the lamps' taken out where they stood on
    double lampMol = 0; // what the replayed lamps added
    std::optional<double> target;
    bool outOfReach = false; // said so during the day
    // Whether the sun and the window's whole lamp light could have brought it to its
    // target, as known at the day's end.
    bool couldReach = true;
    double fixedLampSeconds = 0;
    double fixedMol = 0;
    double knownSunLampSeconds = 0; // the least lamp light that knowing the sun needed

    double mol() const { return sunMol + lampMol; }
    std::optional<double> kWh(const std::optional<double>& watts, double seconds) const
    {
        return watts ? std::optional(*watts * seconds / 3600 / 1000) : std::nullopt;
    }
};

// A zone's controller run over the recorded minutes, by the same decision as the watch's
// (control/zone.h), a minute a step: where the record shows the lamps on, their
// measured light is taken out to give the sun's, and the replayed decisions add it
// back. The sun of the days before the first reported is kept for sun-credit. Minutes
// come in order of time; the same minutes give the same days, to the byte.
class ZoneReplay {
public:
    ZoneReplay(ZoneSettings zone, LightSettings light, std::optional<LampsLight> lamps,
               QDate reportFrom);

    // A minute of the record: the zone's stations' rows of it, and the seconds the zone's
    // real lamps stood on in it.
    void minute(qint64 startS, std::span<const SpanRow> stations, double lampsOnSeconds);
    // The days reported, the last one ended.
    QList<ReplayDay> finish();

private:
    void endDay();
    void say(qint64 s, ZoneOutput output, std::optional<bool> to, const QString& reason);
    void step(OutputMemory& memory, const OutputDecision& d, ZoneOutput output, qint64 nowS);

    ZoneSettings zone_;
    LightSettings light_;
    std::optional<LampsLight> lamps_;
    std::optional<double> lampsPpfd_;
    QDate reportFrom_;
    LightMean mean_;
    std::optional<qint64> seenS_; // the end of the last minute the zone's light was seen
    bool seenToday_ = false;
    SunHistory sun_;
    OutputMemory lampsMemory_;
    OutputMemory shadeMemory_;
    GrowDay day_;
    ReplayDay current_;
    QList<double> sunByMinute_; // the day's sun, for the days after it
    QList<ReplayDay> days_;
};

// A zone's minutes as the record holds them: its stations' rows by minute, and the
// seconds its live lamps stood on in each (an advisory zone lit nothing).
struct ZoneMinutes {
    std::map<int, std::vector<SpanRow>> stations; // by station, each by time
    std::map<qint64, double> lampsOn;

    bool isEmpty() const { return stations.empty(); }
    qint64 firstS() const; // of the first minute held
    qint64 lastS() const;  // of the last
    // Each minute from fromS to toS in turn, those the record holds nothing of too: its
    // stations' rows and the seconds the lamps stood on in it.
    void
    eachMinute(qint64 fromS, qint64 toS,
               const std::function<void(qint64, std::span<const SpanRow>, double)>& each) const;
};
std::variant<ZoneMinutes, QString>
readZoneMinutes(const RecordStore& store, const ZoneSettings& zone, qint64 fromS, qint64 toS);

// The sun's mol m⁻² in each minute of a grow day, or nothing if the record saw none of it.
std::optional<QList<double>> sunOfDay(const ZoneMinutes& minutes, const LampsLight* lamps,
                                      const LightSettings& light, const QDate& date);

// The sun of the grow days from `from` to the day before `to`, as sun-credit counts on it;
// a day the record saw nothing of is left out rather than taken for a dark one.
SunHistory sunOfDays(const ZoneMinutes& minutes, const LampsLight* lamps,
                     const LightSettings& light, QDate from, QDate to);

// The zone replayed over the record from `from` to `to`, with the week before `from` for
// the sun it counts on.
std::variant<QList<ReplayDay>, QString>
replayZone(const RecordStore& store, const ZoneSettings& zone, const LightSettings& light,
           const std::optional<LampsLight>& lamps, QDate from, QDate to);
