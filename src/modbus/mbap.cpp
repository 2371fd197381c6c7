/*
 * Packs and unpacks Modbus TCP messages and converts their PDUs to and from RTU frames. decode
 * only looks at the front of the bytes; its length tells how many belong to the message.
 */
#include "modbus/mbap.h"

#include "modbus/crc.h"
#include "modbus/protocol.h"

#include <QtEndian>

namespace mbap {

namespace {

quint16 word(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}

} // namespace

QByteArray encode(const Adu& adu)
{
    // The zero fill also sets the protocol id, bytes 2 and 3.
    QByteArray bytes(HeaderBytes, '\0');
    qToBigEndian<quint16>(adu.transaction, bytes.data());
    qToBigEndian<quint16>(quint16(adu.pdu.size() + 1), bytes.data() + 4);
    bytes[6] = char(adu.unit);
    return bytes + adu.pdu;
}

Decoded decode(const QByteArray& bytes)
{
    if (bytes.size() < HeaderBytes)
        return {};
    const quint16 length = word(bytes, 4); // the unit and the PDU
    // Judged before the body has come, so a bad header is not waited on. The least length, 2, is
    // the unit and a function code.
    if (word(bytes, 2) != 0 || length < 2 || length > MostPduBytes + 1)
        return {Decoded::Malformed, {}, 0};
    if (bytes.size() < 6 + length)
        return {};
    // The unit is counted in length, hence 6 and not 7.
    return {Decoded::Whole,
            {word(bytes, 0), quint8(bytes[6]), bytes.sliced(HeaderBytes, length - 1)},
            6 + length};
}

QByteArray pduOf(const QByteArray& rtuFrame)
{
    return rtuFrame.sliced(1, rtuFrame.size() - 1 - modbus::CrcBytes);
}

QByteArray rtuFrameOf(quint8 unit, const QByteArray& pdu)
{
    return withCrc(char(unit) + pdu);
}

} // namespace mbap
