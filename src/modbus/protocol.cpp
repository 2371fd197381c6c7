/*
 * Tells how long an RTU frame is, either from the request that asks for it or from the frame's own
 * first bytes, and checks its CRC. announcedLength does not check the bytes it reads, so its
 * answer holds only once crcHolds has passed over exactly that many bytes.
 */
#include "modbus/protocol.h"

#include "modbus/crc.h"

namespace modbus {

QString exceptionName(quint8 code)
{
    switch (code) {
    case IllegalFunction:
        return QStringLiteral("illegal function");
    case IllegalDataAddress:
        return QStringLiteral("illegal data address");
    case IllegalDataValue:
        return QStringLiteral("illegal data value");
    case ServerDeviceFailure:
        return QStringLiteral("server device failure");
    case ServerDeviceBusy:
        return QStringLiteral("server device busy");
    case GatewayPathUnavailable:
        return QStringLiteral("gateway path unavailable");
    case GatewayTargetFailed:
        return QStringLiteral("gateway target device failed to respond");
    default:
        return QStringLiteral("exception %1").arg(code);
    }
}

qsizetype expectedReplyLength(quint8 function, quint16 count)
{
    switch (function) {
    case ReadCoils:
    case ReadDiscreteInputs:
        // Rounds up to whole bytes: 10 coils take (10 + 7) / 8 = 2, so 7 in all.
        return ReadReplyOverhead + (count + 7) / 8;
    case ReadHoldingRegisters:
    case ReadInputRegisters:
        return readReplyBytes(count);
    default:
        return isWrite(function) ? WriteReplyBytes : 0;
    }
}

std::optional<qsizetype> announcedLength(const QByteArray& bytes)
{
    if (bytes.size() < 2)
        return 0;
    const quint8 function = quint8(bytes[1]);
    // Must come before the other tests: 0x83 is neither a read nor a write, and would end as a
    // length that cannot be told.
    if (function & ExceptionBit)
        return ExceptionReplyBytes;
    // The byte count is the third byte; until it is there the answer stays 0. A count of 2 gives
    // 7.
    if (isRead(function))
        return bytes.size() < 3 ? 0 : ReadReplyOverhead + quint8(bytes[2]);
    if (isWrite(function))
        return WriteReplyBytes;
    return std::nullopt;
}

bool crcHolds(const QByteArray& frame)
{
    if (frame.size() < 3)
        return false;
    // The index of the last byte before the CRC: 5 for an 8-byte frame.
    const Crc crc =
        Crc16(reinterpret_cast<const quint8*>(frame.constData()), int(frame.size()) - 3);
    return quint8(frame[frame.size() - 2]) == crc.lowByte &&
           quint8(frame[frame.size() - 1]) == crc.highByte;
}

} // namespace modbus
