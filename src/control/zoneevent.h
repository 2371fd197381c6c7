#pragma once

#include "control/zone.h"
#include "text/jsonline.h"

#include <QString>
#include <optional>

// What a zone did or would have done, and why: one event a switch, a switch protection
// held back, a fault of an output begun or ended, a fallback begun or ended, an output
// found standing other than it was left.
struct ZoneEvent {
    enum class Kind {
        Switched,    // live: written and read back
        WouldSwitch, // advisory: decided, nothing written
        HeldBack,    // the rules wanted a switch, protection kept it as it is
        Fault,       // the output cannot be believed
        Believed,    // it can again
        FallingBack, // the zone cannot be believed: the fallback runs it
        Automatic,   // the rules run it again
        Found,       // read standing other than the zone left it (a start, a hand)
        Held,        // a person's hold began
        Released,    // it ended, or was released
        OutOfReach,  // the light sum cannot reach its target today
    };

    qint64 ms = 0; // since the epoch
    QString zone;
    ZoneOutput output = ZoneOutput::Lamps;
    Kind kind = Kind::Switched;
    std::optional<bool> from;
    std::optional<bool> to;
    QString reason;

    bool operator==(const ZoneEvent&) const = default;
};

// "switched", "would-switch", "held-back", "fault", "believed", "falling-back",
// "automatic", "found", "held", "released", "out-of-reach".
const char* zoneEventKey(ZoneEvent::Kind kind);
// "on" and "off" for lamps, "closed" and "open" for shade.
QString outputStateWord(ZoneOutput output, bool on);

// "zone bench-1: would switch the lamps on: mean 18.2 klx over 10 min, below 20 klx".
QString zoneEventLine(const ZoneEvent& event);
// {"time", "zone", "output", "event", "from", "to", "reason"}, for the JSON output, the
// broker and the webhooks.
JsonLine zoneEventJson(const ZoneEvent& event);
