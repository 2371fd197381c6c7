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
    : QObject(parent), bus_(bus), address_(std::move(address))
{
}

QString RelayOutput::failure(const ModbusMaster::Outcome& o) const
{
    switch (o.kind) {
    case ModbusMaster::Outcome::Exception:
        return QStringLiteral("board %1 refused: %2")
            .arg(address_.station)
            .arg(modbus::exceptionName(o.exceptionCode));
    case ModbusMaster::Outcome::Failed:
        return QStringLiteral("the line is away");
    default:
        return QStringLiteral("board %1 does not answer").arg(address_.station);
    }
}

void RelayOutput::read()
{
    if (busy_)
        return;
    busy_ = true;
    readThen(std::nullopt);
}

void RelayOutput::command(bool on)
{
    if (busy_)
        return;
    busy_ = true;
    commanded_ = on;
    writeFrom(address_.first, on);
}

void RelayOutput::writeFrom(int channel, bool on)
{
    bus_.command(channelWrite(kindOf(address_), address_.station, channel, on),
                 [this, channel, on](const ModbusMaster::Outcome& o) {
                     if (o.kind != ModbusMaster::Outcome::Reply) {
                         fail(failure(o));
                         return;
                     }
                     if (channel < address_.last)
                         writeFrom(channel + 1, on);
                     else
                         readThen(on);
                 });
}

void RelayOutput::readThen(std::optional<bool> asked)
{
    const ChannelKind kind = kindOf(address_);
    const int count = address_.channels();
    bus_.command(
        channelsRead(kind, address_.station, address_.first, count),
        [this, kind, count, asked](const ModbusMaster::Outcome& o) {
            if (o.kind != ModbusMaster::Outcome::Reply) {
                fail(failure(o));
                return;
            }
            const auto channels = channelsReadBack(o.frame, kind, address_.station, count);
            if (!channels) {
                fail(QStringLiteral("board %1 answered what is no state of %2")
                         .arg(address_.station)
                         .arg(address_.text()));
                return;
            }
            const bool on = channels->first();
            if (channels->count(on) != count) {
                fail(QStringLiteral("the channels of %1 stand apart").arg(address_.text()));
                return;
            }
            state_ = on;
            if (asked && on != *asked) {
                disagrees_ = true;
                fail(QStringLiteral("%1 read back %2 after it was switched %3")
                         .arg(address_.text(), on ? QLatin1String("on") : QLatin1String("off"),
                              *asked ? QLatin1String("on") : QLatin1String("off")));
                return;
            }
            busy_ = false;
            // A relay that did not follow its command is believed again only when
            // it stands as commanded; a board that was away, as it is found.
            if (disagrees_ && on != commanded_)
                return;
            disagrees_ = false;
            if (!std::exchange(fault_, QString()).isEmpty())
                emit cleared();
            if (asked)
                emit switched(on);
            else
                emit readBack(on);
        });
}

void RelayOutput::fail(const QString& why)
{
    busy_ = false;
    if (why != std::exchange(fault_, why))
        emit faulted(why);
}
