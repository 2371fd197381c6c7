#pragma once

#include "control/zone.h"
#include "text/jsonline.h"

#include <QList>
#include <QString>
#include <optional>

// A zone as the page, /api/zones and the metrics show it, taken from its runner when
// asked: what it decided last and why, what each output stands at and remembers, its
// fault, and the zone's light sum today beside its target.
struct ZoneView {
    struct Output {
        ZoneOutput which = ZoneOutput::Lamps;
        QString address;
        std::optional<bool> readBack; // as the board last said; none in fault or unread
        QString fault;
        OutputDecision decision;
        OutputMemory memory;       // its state: as it stands, or in advisory as it would
        double onSecondsToday = 0; // this grow day's
    };
    QString name;
    ZoneMode mode = ZoneMode::Advisory;
    ZoneFallback fallback = ZoneFallback::Window;
    bool fallingBack = false;
    QList<Output> outputs;
    std::optional<double> dli; // today so far, the mean of its stations'
    std::optional<double> dliTarget;
    // With the light sum: today's so far from the sun and from the lamps apart, the
    // lamps' energy today, and whether today can no longer reach its target.
    std::optional<double> dliSun;
    std::optional<double> dliLamps;
    std::optional<double> lampKWhToday;
    bool outOfReach = false;
};

// {"zone", "mode", "fallback", "falling_back", "dli", "dli_target", "dli_sun", "dli_lamps",
// "lamp_kwh_today", "out_of_reach", and for each output
// "lamps" or "shade": {"output", "state", "read_back", "fault", "since", "reason",
// "locked_until", "locked_why", "starts_today", "on_hours_today", "held"}}; times as ISO
// text, an unknown
// a null. growDay is the grow day of now, for the starts.
JsonLine zoneDocument(const ZoneView& zone, const QDate& growDay);
