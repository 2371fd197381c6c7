#pragma once

#include "judge/event.h"
#include "judge/limits.h"
#include "text/jsonline.h"

#include <QList>
#include <QTime>
#include <optional>

// Whether a station's readings can be believed, and whether its light is right, judged
// as building automation judges a point, one event a transition:
//   frozen     (fault) its raw illuminance has not changed for frozenAfterS while its
//              illuminance stood above frozenAboveLux (the raw count where the decimal
//              point is not known): a register or a cache that repeats. A night's steady
//              last digit under the sky or a street lamp is no fault, nor a value held at
//              the display maximum, which is saturated only;
//   saturated  (fault) its raw illuminance stands at or above its display maximum
//              (register 8, both raw counts): the sensor cannot say how bright it is;
//   away       (fault) it stopped answering, or the line went;
//   high, low  (off-normal) a limit crossed for the delay, back only inside by the
//              deadband for the delay (Limits).
// While a station is in fault its limits are not judged, and what they were is kept: it
// comes back without a return it did not earn, and a limit that still holds says
// nothing new. New settings (a reload) keep what holds.
class StationJudge {
public:
    struct Settings {
        static constexpr qint64 DefaultFrozenAfterS = 3600;
        static constexpr double DefaultFrozenAboveLux = 5;
        qint64 frozenAfterS = DefaultFrozenAfterS;
        double frozenAboveLux = DefaultFrozenAboveLux;
        QList<Limits> limits;
        bool operator==(const Settings&) const = default;
    };

    // What holds now, and since when: a fault or a limit off-normal.
    struct Problem {
        StationEvent::Kind kind = StationEvent::Kind::Away;
        StationEvent::To to = StationEvent::To::Fault;
        qint64 sinceMs = 0;
        std::optional<double> limit;

        // {"event", "to", "since", and "limit" when it is a limit's}, as the broker and the
        // page show what holds; the page's rows say a null limit rather than none.
        JsonLine document(bool nullLimit = false) const;
    };

    StationJudge(int station, Settings settings);
    void setSettings(const Settings& settings);

    // A reading: its raw illuminance, the display maximum when known, the illuminance
    // in lux when its decimal point is known; local is its local time of day. Durations
    // (frozen's, the delays) are timed by steadyMs, a clock that never steps, where the
    // caller has one: a wall clock set forward is no time a register stood still; ms,
    // the wall clock's, is when an event happened.
    QList<StationEvent> reading(qint64 ms, quint16 raw, std::optional<quint16> displayMax,
                                std::optional<double> lux, QTime local,
                                std::optional<qint64> steadyMs = std::nullopt);
    // The station stopped answering, or the line went.
    QList<StationEvent> away(qint64 ms);
    // Time passes: a delay may have ended, a limit's hours begun or ended.
    QList<StationEvent> tick(qint64 ms, QTime local, std::optional<qint64> steadyMs = std::nullopt);

    QList<Problem> problems() const;
    // Since when it has been as it is now: its fault, or answering and believed since its
    // first reading or its last fault; nothing before its first reading or silence.
    std::optional<qint64> stateSinceMs() const;
    bool isFrozen() const { return frozen_.active; }
    bool isSaturated() const { return saturated_.active; }
    bool isAway() const { return away_.active; }

private:
    struct Condition {
        bool active = false;
        qint64 sinceMs = 0;
    };
    // A limit of a Limits: high or low, its own timers.
    struct Bound {
        StationEvent::Kind kind = StationEvent::Kind::High;
        Condition state;
        // On the steady clock: beyond the limit since, not yet off-normal; inside by the
        // deadband since, not yet normal.
        std::optional<qint64> crossingSince;
        std::optional<qint64> returningSince;
    };
    struct Judged {
        Limits limits;
        QList<Bound> bounds;
    };

    bool inFault() const { return frozen_.active || saturated_.active || away_.active; }
    // The bound's limit, and whether a value is beyond it, or back inside by the deadband.
    static double limitOf(const Limits& l, const Bound& b);
    static bool beyond(const Limits& l, const Bound& b, double lux);
    static bool backInside(const Limits& l, const Bound& b, double lux);
    void judgeLimits(qint64 ms, qint64 steadyMs, QTime local, QList<StationEvent>& events);
    void set(Condition& c, bool active, qint64 ms, StationEvent::Kind kind, StationEvent::To to,
             QList<StationEvent>& events, std::optional<double> value = {},
             std::optional<double> limit = {});
    static QList<Judged> judgedOf(const QList<Limits>& limits);

    int station_;
    Settings settings_;
    QList<Judged> judged_;
    Condition frozen_;
    Condition saturated_;
    Condition away_;
    std::optional<quint16> lastRaw_;
    qint64 unchangedSinceMs_ = 0; // on the steady clock
    std::optional<double> lastLux_;
    qint64 lastReadingMs_ = 0;
    std::optional<qint64> sinceMs_; // of the last change of health
};
