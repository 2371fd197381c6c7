#include "cli/commands.h"
#include "cli/session.h"
#include "text/jsonline.h"

namespace command {

// Moves the sensor at --station to a new address as "执行" does, then checks that
// it answers there and no longer at the old one. An address another sensor already
// answers at is not handed out unless asked to.
int address(Session& s)
{
    const CliArgs& a = s.args();
    const Request change = changeAddress(a.station, a.newAddress);
    if (!change.accepted())
        return s.refuse(change);
    if (const auto failed = s.open(a.baud))
        return *failed;
    const int oldAddress = change.frame[0];
    const int newAddress = change.frame[5];
    auto answers = [&s](int station) { return s.askRegister(station, 0).has_value(); };
    // Two sensors at one address answer over each other, and neither can be told
    // apart again without unplugging one.
    if (newAddress != oldAddress && !a.force && answers(newAddress)) {
        s.error(QStringLiteral("station %1 already answers: two sensors would share the address; "
                               "nothing was written (--force moves it anyway)")
                    .arg(newAddress));
        return ExitVerify;
    }
    // Sent once: the reply may come from the new address, and asking the old one
    // again would not help.
    s.master().setRetries(0);
    const ModbusMaster::Outcome o = s.ask(change.frame);
    if (o.kind == ModbusMaster::Outcome::Exception || o.kind == ModbusMaster::Outcome::Failed)
        return s.writeFailure(o, oldAddress, QStringLiteral("the address %1").arg(newAddress));
    s.master().setRetries(a.retries);
    const bool atNew = answers(newAddress);
    const bool goneFromOld = oldAddress == newAddress || !answers(oldAddress);
    const bool verified = atNew && goneFromOld;
    if (a.json)
        s.print(JsonLine()
                    .add("old", oldAddress)
                    .add("new", newAddress)
                    .add("verified", verified)
                    .text());
    else if (verified)
        s.print(QStringLiteral("station %1 is now %2").arg(oldAddress).arg(newAddress));
    if (verified)
        return ExitOk;
    if (!atNew && o.kind != ModbusMaster::Outcome::Reply && goneFromOld) {
        s.error(QStringLiteral("no reply from station %1 at %2 baud").arg(oldAddress).arg(a.baud));
        return ExitNoReply;
    }
    s.error(atNew ? QStringLiteral("station %1 still answers too").arg(oldAddress)
                  : QStringLiteral("no answer at the new address %1").arg(newAddress));
    return ExitVerify;
}

} // namespace command
