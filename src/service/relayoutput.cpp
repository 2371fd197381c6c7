/*
 * Switches a zone's output with requests on the sensors' bus, each step started from the reply
 * callback of the one before. A command writes the channels in rising order, one request each,
 * then ends in the same read-back that a plain read uses. The state reported comes from that
 * read-back, not from the replies to the writes. The first outcome that is not a reply ends the
 * chain with a fault.
 */
#include "service/relayoutput.h"

#include "modbus/channels.h"
#include "modbus/protocol.h"

namespace {

ChannelKind kindOf(const OutputAddress& a)
{
    return a.kind == OutputAddress::Kind::Coil ? ChannelKind::Coil : ChannelKind::Register;
}

} // namespace

RelayOutput::RelayOutput(BusScheduler& bus, OutputAddress address, QObject* parent)
    : ZoneSwitch(std::move(address), parent), bus_(bus)
{
}

QString RelayOutput::failure(const ModbusMaster::Outcome& o) const
{
    switch (o.kind) {
    case ModbusMaster::Outcome::Exception:
        return QStringLiteral("board %1 refused: %2")
            .arg(address().station)
            .arg(modbus::exceptionName(o.exceptionCode));
    case ModbusMaster::Outcome::Failed:
        return QStringLiteral("the line is away");
    default:
        return QStringLiteral("board %1 does not answer").arg(address().station);
    }
}

void RelayOutput::read()
{
    if (busy())
        return;
    setBusy(true);
    readThen(std::nullopt);
}

void RelayOutput::command(bool on)
{
    // A command that comes while a read or another command is under way is dropped here, neither
    // queued nor reported.
    if (busy())
        return;
    begin(on);
    writeFrom(address().first, on);
}

void RelayOutput::writeFrom(int channel, bool on)
{
    bus_.command(channelWrite(kindOf(address()), address().station, channel, on),
                 [this, channel, on](const ModbusMaster::Outcome& o) {
                     if (o.kind != ModbusMaster::Outcome::Reply) {
                         fail(failure(o));
                         return;
                     }
                     // With channels 2 to 4 the writes go to 2, 3 and 4, and the read follows the
                     // last. A refusal at 3 ends it there, with 2 already switched and 4 not yet
                     // asked.
                     if (channel < address().last)
                         writeFrom(channel + 1, on);
                     else
                         readThen(on);
                 });
}

void RelayOutput::readThen(std::optional<bool> asked)
{
    const ChannelKind kind = kindOf(address());
    const int count = address().channels();
    bus_.command(
        channelsRead(kind, address().station, address().first, count),
        [this, kind, count, asked](const ModbusMaster::Outcome& o) {
            if (o.kind != ModbusMaster::Outcome::Reply) {
                fail(failure(o));
                return;
            }
            const auto channels = channelsReadBack(o.frame, kind, address().station, count);
            if (!channels) {
                fail(QStringLiteral("board %1 answered what is no state of %2")
                         .arg(address().station)
                         .arg(address().text()));
                return;
            }
            const bool on = channels->first();
            // Each channel must agree with the first: on, on, off, on counts 3 of 4, so there is
            // no single state to report.
            if (channels->count(on) != count) {
                fail(QStringLiteral("the channels of %1 stand apart").arg(address().text()));
                return;
            }
            found(on, asked);
        });
}
