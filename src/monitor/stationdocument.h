#pragma once

#include "master/stationstate.h"
#include "sensor/reading.h"
#include "text/jsonline.h"

#include <optional>

struct StationFigures;
struct StationLight;

// One station as the tool tells it to a program: its last reading, and, in a watch, its
// state as judged and since when. The JSON line read and the watch print (and the
// broker's reading topic carries) and the status page's row are its two renderings,
// written by the one writer, so that a key means the same wherever it is read.
struct StationDocument {
    int station = 0;
    const Reading* reading = nullptr; // its last, if any
    double ms = 0;                    // that reading's response time; NaN when not known
    // How it is judged; nothing outside a watch, which is all that judges it.
    struct Judged {
        StationState state = StationState::Never;
        std::optional<qint64> sinceMs; // when that state began; nothing before it was judged
    };
    std::optional<Judged> judged;

    // time, station, start, raw, each register read under its key (the offset signed), the
    // illuminance in lux (null when its decimal point is not known), the response time;
    // then, when judged, state and state_since.
    JsonLine line() const;

    // What the page's row says beside the document: the station's figures, and its light.
    struct Row {
        const StationFigures& figures;
        bool lineAway = false;
        QDateTime now;
        const StationLight* light = nullptr;
    };
    // The page's row: station, state and its text, state_since, the last reply's class,
    // the figures, the last reading's illuminance (as a number, as text and raw), response
    // time, time and age (null before the first), the mean response time, and with a light
    // record its light (lightDocument).
    JsonLine row(const Row& with) const;
};

// A station's light now, as the rows of /api/stations and its MQTT light topic carry it:
// light_source, dli_today, dli_today_coverage (of the day so far) and
// dli_today_saturated_minutes (with any, the DLI is only a floor), lux_hours_today,
// dli_yesterday (null without a reading), dli_yesterday_coverage and
// dli_yesterday_saturated_minutes, dli_target and dli_shortfall (null without a target),
// day_start and day_ends.
JsonLine lightDocument(const StationLight& light);
