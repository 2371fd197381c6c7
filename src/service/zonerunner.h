#pragma once

#include "control/lightmean.h"
#include "control/replay.h"
#include "control/sunhistory.h"
#include "control/zone.h"
#include "control/zoneevent.h"
#include "control/zonelight.h"
#include "master/busscheduler.h"
#include "monitor/zoneview.h"
#include "record/growday.h"
#include "service/zonebroker.h"
#include "service/zoneswitch.h"

#include <QMap>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <tuple>

class WatchRecord;

// One zone of the site run: its stations' light gathered into its mean, a decision each
// second (control/zone.h), and what the decision asks done to its outputs, written only
// in live mode, each switch read back. What each output remembers (its state, since
// when, its starts, a hold) is in the light record before the switch is said, so that
// protection outlives a restart or a kill; an advisory zone keeps what it would have done
// apart from what a live one did.
class ZoneRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 1000;
    // An idle output is read again so often: a hand on a board's button, a board gone.
    static constexpr qint64 ReadEveryMs = 10'000;
    // A station's reading counts for the zone's light this long.
    static constexpr qint64 FreshMs = 60'000;

    using Believed = std::function<bool(int station)>;

    // lamps: what the zone's lamps add at its stations, as measured, if they were.
    ZoneRunner(ZoneSettings zone, std::optional<LampsLight> lamps, BusScheduler& bus,
               ZoneBroker& broker, WatchRecord& record, DayClock clock, Believed believed,
               QObject* parent = nullptr);

    const ZoneSettings& settings() const { return zone_; }
    // A reading of a station: its illuminance in lux, when known.
    void light(int station, qint64 ms, std::optional<double> lux);
    // The line went: what the outputs stand at is read again before anything is written.
    void lineAway();
    // A person's hold of an output (to: none releases it), by who, for forS or until
    // released; why it cannot be taken (the dark period, an output the zone lacks).
    std::optional<QString> hold(ZoneOutput output, std::optional<bool> to,
                                std::optional<qint64> forS, const QString& who);
    // The minute under way written now (the end, a reload); the next adds to it.
    void flush();
    // The rules' turn, each TickMs by the owner (one timer for all the zones: a site's
    // dozen zones wake the loop once a second, not a dozen times); now since the epoch.
    void tick(qint64 nowMs);

    // As the page, the API and the metrics show it, the light sum left to the caller.
    ZoneView view() const;
    const OutputMemory& memory(ZoneOutput output) const { return side(output).memory; }
    QString fault(ZoneOutput output) const { return side(output).fault; }

signals:
    void happened(const ZoneEvent& event);

private:
    // One output of the zone as it is run.
    struct Side {
        ZoneOutput which = ZoneOutput::Lamps;
        std::unique_ptr<ZoneSwitch> relay;
        OutputMemory memory;
        QString fault;
        // What protection held back last (its guard, the switch, until when), said once.
        std::optional<std::tuple<QByteArray, bool, std::optional<qint64>>> heldBack;
        QString reason; // why the switch under way was asked
        qint64 lastReadMs = 0;
        // The minute under way: since when counted, its seconds on and its starts.
        qint64 minuteS = 0;
        qint64 countedMs = 0;
        double onSeconds = 0;
        int starts = 0;
        QDate today; // the grow day todaySeconds counts
        double todaySeconds = 0;
        double litTodaySeconds = 0; // of today, the seconds read back on (lamps really lit)
    };

    Side& side(ZoneOutput output) { return output == ZoneOutput::Lamps ? lamps_ : shade_; }
    const Side& side(ZoneOutput output) const
    {
        return output == ZoneOutput::Lamps ? lamps_ : shade_;
    }
    void wire(Side& s, const std::optional<OutputAddress>& address);
    QString rowName(const Side& s) const;
    void remember(Side& s);
    void say(const Side& s, ZoneEvent::Kind kind, std::optional<bool> from, std::optional<bool> to,
             const QString& reason);
    void act(Side& s, const OutputDecision& d, qint64 nowMs);
    void readBack(Side& s, bool on);
    void switched(Side& s, bool on);
    // The seconds on since the last count, and the minute written once it is over.
    void count(Side& s, qint64 nowMs);
    // The minute under way to the record, when it holds anything.
    void writeMinute(Side& s);
    // The memory after a switch, and its start counted in the minute.
    void afterSwitching(Side& s, bool on, qint64 nowS);
    QString zoneFault() const;
    using HeldBack = std::optional<std::tuple<QByteArray, bool, std::optional<qint64>>>;
    // What protection holds back of a switch the rules want, if it holds any back.
    static HeldBack heldBackBy(const OutputDecision& d, const OutputMemory& m);
    // The light sum's part of the inputs: the day so far, the sun counted on.
    void lightSum(ZoneInputs& in, const QList<int>& believed);
    bool lampsLit() const { return lamps_.relay && lamps_.relay->state() == true; }

    struct StationLight {
        qint64 ms = 0;
        double lux = 0;
    };

    ZoneSettings zone_;
    WatchRecord& record_;
    DayClock clock_;
    Believed believed_;
    QMap<int, StationLight> stations_;
    LightMean light_;
    std::optional<LampsLight> lampsLight_;
    std::optional<double> lampsPpfd_;
    SunHistory sun_;
    QDate sunBuilt_;    // the grow day sun_ was read for
    QDate outOfReach_;  // the grow day said to be out of reach
    double sunNow_ = 0; // the day's light sum so far, the sun's and the lamps' apart
    double lampsNow_ = 0;
    Side lamps_;
    Side shade_;
    ZoneDecision decision_; // worded only where it switches or is held back
    ZoneInputs inputs_;     // what it was decided on
    GrowDayCursor days_;
    qint64 recordedMinute_ = -1; // the record's sums asked in this minute, for these stations
    QList<int> recordedFor_;
    double recordedDli_ = 0;
    double recordedFactor_ = 0;
    bool fallingBack_ = false;
};
