#include "modbus/requests.h"

#include "text/numeric.h"

#include <cmath>

Crc putCrc(Frame& frame)
{
    const Crc crc = Crc16(frame.data(), 5);
    frame[6] = crc.lowByte;
    frame[7] = crc.highByte;
    return crc;
}

Request parameterWrite(int index, QStringView valueText, QStringView stationText)
{
    if (!numeric::isNumeric(valueText))
        return Request::refused(Refusal::ValueNotNumeric);
    // The frame cannot carry these; nothing may be sent for them.
    if (!numeric::isNumeric(stationText))
        return Request::refused(Refusal::StationNotNumeric);
    const auto station = numeric::roundedByte(stationText);
    if (!station)
        return Request::refused(Refusal::StationOutOfRange);

    const double typed = *numeric::number(valueText);
    if (!(std::fabs(typed) <= 1e6)) // far outside, and beyond what a float may be cast from
        return Request::refused(Refusal::ValueOutOfRange);
    // Single precision on purpose: negative values wrap to 16-bit two's complement (-1 -> 65535).
    float v = static_cast<float>(typed);
    if (v < 0)
        v += 65536.0f;
    const double n = numeric::roundHalfEven(v);
    if (!(n >= 0 && n <= 65535))
        return Request::refused(Refusal::ValueOutOfRange);
    const auto value = static_cast<quint16>(n);

    Request r;
    r.frame = {*station,
               6,
               static_cast<quint8>((FirstParameterWrite + index) >> 8),
               static_cast<quint8>((FirstParameterWrite + index) & 0xFF),
               static_cast<quint8>(value >> 8),
               static_cast<quint8>(value & 0xFF)};
    r.pending = PendingAddrReply;
    r.replyLen = 6;
    r.threshold = 6;
    return r;
}

Request changeAddress(QStringView oldText, QStringView newText)
{
    if (!numeric::isNumeric(oldText))
        return Request::refused(Refusal::OldAddressNotNumeric);
    if (!numeric::isNumeric(newText))
        return Request::refused(Refusal::NewAddressNotNumeric);
    // Whole numbers of overflowing texts are infinite and fall out of range below.
    const double oldAddress = *numeric::wholeNumber(oldText);
    const double newAddress = *numeric::wholeNumber(newText);
    if (oldAddress == 0 || newAddress == 0)
        return Request::refused(Refusal::AddressZero);
    if (newAddress > 250)
        return Request::refused(Refusal::NewAddressOutOfRange);
    if (!(oldAddress >= 0 && oldAddress <= 255))
        return Request::refused(Refusal::OldAddressOutOfRange);
    if (!(newAddress >= 0))
        return Request::refused(Refusal::NewAddressOutOfRange);

    Request r;
    r.frame = {static_cast<quint8>(oldAddress), 6, AddressWrite >> 8, AddressWrite & 0xFF, 0,
               static_cast<quint8>(newAddress)};
    r.pending = PendingChangeAddr;
    r.replyLen = 6;
    r.threshold = 6;
    return r;
}

Request readAddress()
{
    Request r;
    r.frame = {250, 3, 0, 0, 0, 1};
    r.pending = PendingAddrReply;
    r.replyLen = 7;
    // One byte short of the reply on purpose: the address is the first byte, so six are enough.
    r.threshold = 6;
    return r;
}
