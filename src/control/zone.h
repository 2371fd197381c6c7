#pragma once

#include "control/zonesettings.h"

#include <QDate>
#include <QString>
#include <optional>

// What a zone switches: its lamps or its shade (on is closed).
enum class ZoneOutput { Lamps, Shade };
const char* zoneOutputKey(ZoneOutput output); // "lamps", "shade"

// A person's hold of an output, above the rules and below protection, as building
// automation's manual priority is; it ends by itself at untilS.
struct ZoneHold {
    bool on = false;
    std::optional<qint64> untilS; // none: until released
    QString who;                  // "api", "mqtt"

    bool endedAt(qint64 nowS) const { return untilS && nowS >= *untilS; }
    bool operator==(const ZoneHold&) const = default;
};

// What a zone remembers of an output, kept in the light record so that a restart, a
// reload or a kill never shortens a lockout or resets a count.
struct OutputMemory {
    std::optional<bool> on; // as it stands (read back, or as advisory would have it)
    qint64 sinceS = 0;      // when it last changed, or when it was first found so
    QDate startsDay;        // the grow day the starts are counted in
    int starts = 0;
    std::optional<ZoneHold> hold;

    bool operator==(const OutputMemory&) const = default;
};

// What the zone knows at an instant: its light's mean over each delay (when seen all
// that while) and why it cannot be believed, if it cannot.
struct ZoneInputs {
    qint64 nowS = 0;
    QDate growDay; // the grow day nowS falls in, for the starts
    std::optional<double> lampsMean;
    std::optional<double> shadeMean;
    QString fault; // empty: believed

    // The light sum, with a dli-target: when the grow day ends, its light so far (the
    // sun's and the lamps', mol m⁻²), the sun counted on from now to the window's end and
    // the most it brought on recent days from now to the day's end (none: no record of
    // them), and what the lamps add when on (their measured light, µmol m⁻² s⁻¹), if
    // measured.
    qint64 dayEndS = 0;
    std::optional<double> dliSoFar;
    double sunCredit = 0;
    std::optional<double> sunAtMost;
    std::optional<double> lampsPpfd;
};

// What the rules ask of one output at an instant, and whether protection lets it.
struct OutputDecision {
    std::optional<bool> want; // none: as it stands
    QString reason;           // why it wants that, or why nothing
    bool change = false;      // switch now
    // Protection keeps it as it is: why, and until when (none: until the cause goes).
    QString blocked;
    std::optional<qint64> blockedUntilS;
    // Which guard holds it ("unread", "lockout", "min-on", "starts", "cycle"), worded or
    // not: a watch tells a change of guard without wording every second's decision.
    const char* heldBy = nullptr;

    bool operator==(const OutputDecision&) const = default;
};

struct ZoneDecision {
    OutputDecision lamps;
    OutputDecision shade;
    bool fallingBack = false; // the fault's reason is the lamps' reason then
    // The light sum cannot reach its target today: not with the lamps on from now to the
    // window's end and the most sun recent days brought.
    bool outOfReach = false;

    bool operator==(const ZoneDecision&) const = default;
};

// The zone's decision at an instant, a function of its settings, its inputs and what it
// remembers, so that it can be replayed over the record. Priority, highest first: the
// dark period (outside lamps-window the lamps are off), protection (the restrike
// lockout, the least time on, the starts a grow day, the shade's least cycle), a
// person's hold, the fallback while the zone cannot be believed, the light rules (the
// lamps' levels or their light sum), and with no light rule the lamps through the window.
//
// The light sum: through the window the lamps come on as soon as the day's sum so far,
// the sun counted on and the most the lamps can add by the window's end (or the day's,
// if sooner) no longer exceed the target, and at lamps-on-by in any case; once on they
// stay on until the target is met or the window ends, and never come on once it is met.
// explain: each reason and protection's word worded; without, the same decision with
// them empty, for a replay that words only the decisions that switch.
ZoneDecision decide(const ZoneSettings& zone, const ZoneInputs& in, const OutputMemory& lamps,
                    const OutputMemory& shade, bool explain = true);

// Why a hold cannot be taken, or nothing: the dark period is never lit by hand either.
std::optional<QString> holdRefusal(const ZoneSettings& zone, ZoneOutput output,
                                   const ZoneHold& hold, qint64 nowS);

// The memory after a switch that did happen (or, in advisory, would have).
OutputMemory afterSwitch(OutputMemory memory, bool on, qint64 nowS, const QDate& growDay);

// "18.2 klx", "850 lx"; "10 min", "90 s", "2 h": as a reason says them.
QString luxWords(double lux);
QString molWords(double mol); // "9.72 mol"
QString spanWords(qint64 seconds);
