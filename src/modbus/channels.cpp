/*
 * Builds the frames that switch and read channels, and turns a read's reply back into on and off.
 * The kind chooses both the function code and the encoding of a value, so a reply must be read
 * back with the kind, station and count of its request.
 */
#include "modbus/channels.h"

#include "modbus/protocol.h"
#include "modbus/readreply.h"

Frame channelWrite(ChannelKind kind, int station, int channel, bool on)
{
    const bool coil = kind == ChannelKind::Coil;
    const quint16 value = coil ? (on ? 0xFF00 : 0x0000) : (on ? 1 : 0);
    Frame f{quint8(station),      coil ? modbus::WriteSingleCoil : modbus::WriteSingleRegister,
            quint8(channel >> 8), quint8(channel),
            quint8(value >> 8),   quint8(value)};
    putCrc(f);
    return f;
}

Frame channelsRead(ChannelKind kind, int station, int first, int count)
{
    Frame f{quint8(station),
            kind == ChannelKind::Coil ? modbus::ReadCoils : modbus::ReadHoldingRegisters,
            quint8(first >> 8),
            quint8(first),
            quint8(count >> 8),
            quint8(count)};
    putCrc(f);
    return f;
}

std::optional<QList<bool>> channelsReadBack(const QByteArray& reply, ChannelKind kind, int station,
                                            int count)
{
    const quint8 function =
        kind == ChannelKind::Coil ? modbus::ReadCoils : modbus::ReadHoldingRegisters;
    // The length must match the count asked, which keeps the indexes below inside the reply: 10
    // coils need 5 + 2 = 7 bytes. The 0 is a start address that checkReadReply does not look at.
    if (reply.size() != modbus::expectedReplyLength(function, quint16(count)) ||
        checkReadReply(reply, {quint8(station), function, 0}) != ReadVerdict::Decoded)
        return std::nullopt;
    QList<bool> on;
    for (int i = 0; i < count; ++i) {
        if (kind == ChannelKind::Coil) {
            // Coils are packed lowest bit first: i = 9 is bit 1 of reply[4].
            on << bool(quint8(reply[3 + i / 8]) >> (i % 8) & 1);
            continue;
        }
        const quint16 v = replyRegister(reply, i);
        if (v > 1)
            return std::nullopt;
        on << (v == 1);
    }
    return on;
}
