/*
 * Computes the frame check without a table and appends it to outgoing bytes.
 */
#include "modbus/crc.h"

Crc Crc16(const quint8* bytes, int last)
{
    quint16 reg = 0xFFFF;
    // last is an index, not a length: -1, as withCrc passes for no bytes, skips the loop and
    // leaves FFFF.
    for (int i = 0; i <= last; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool lsb = reg & 1;
            reg >>= 1;
            if (lsb)
                reg ^= 0xA001;
        }
    }
    return Crc{static_cast<quint8>(reg & 0xFF), static_cast<quint8>(reg >> 8)};
}

QByteArray withCrc(QByteArray bytes)
{
    const Crc crc =
        Crc16(reinterpret_cast<const quint8*>(bytes.constData()), int(bytes.size()) - 1);
    bytes.append(char(crc.lowByte));
    bytes.append(char(crc.highByte));
    return bytes;
}
