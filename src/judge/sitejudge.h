#pragma once

#include "judge/stationjudge.h"
#include "sensor/reading.h"

#include <QList>
#include <map>
#include <optional>

// Every station of a bus judged (StationJudge), with the site's settings: when a
// register counts as frozen, and the limits, each for the stations of its list or for
// all. A station's judge is made with its first reading or silence and keeps what holds
// across new settings.
class SiteJudge {
public:
    struct Alarm {
        QList<int> stations; // none: every station
        Limits limits;
        bool operator==(const Alarm&) const = default;
    };
    struct Settings {
        qint64 frozenAfterS = StationJudge::Settings::DefaultFrozenAfterS;
        double frozenAboveLux = StationJudge::Settings::DefaultFrozenAboveLux;
        QList<Alarm> alarms;
        bool operator==(const Settings&) const = default;
    };

    SiteJudge();
    explicit SiteJudge(Settings settings);
    void setSettings(const Settings& settings);
    const Settings& settings() const { return settings_; }

    // A reading, with its station's display maximum (register 8) as last read; steadyMs
    // on a clock that never steps, where the caller has one (StationJudge).
    QList<StationEvent> reading(const Reading& reading, std::optional<quint16> displayMax,
                                std::optional<qint64> steadyMs = std::nullopt);
    // The station stopped answering, or the line went.
    QList<StationEvent> away(int station, qint64 ms);
    // Time passes: delays end, a limit's hours begin or end.
    QList<StationEvent> tick(qint64 ms, std::optional<qint64> steadyMs = std::nullopt);

    // The station's judge; nothing before its first reading or silence.
    const StationJudge* station(int station) const;
    // The events said so far, by kind and what they went to.
    qint64 count(StationEvent::Kind kind, StationEvent::To to) const;

private:
    StationJudge& judgeOf(int station);
    StationJudge::Settings settingsOf(int station) const;

    Settings settings_;
    QList<StationEvent> counted(QList<StationEvent> events);

    std::map<int, StationJudge> judges_;
    std::map<std::pair<StationEvent::Kind, StationEvent::To>, qint64> counts_;
};
