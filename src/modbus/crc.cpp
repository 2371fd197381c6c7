#include "crc.h"

Crc Crc16(const quint8* bytes, int last)
{
    quint16 reg = 0xFFFF;
    for (int i = 0; i <= last; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool lsb = reg & 1;
            reg >>= 1;
            if (lsb)
                reg ^= 0xA001;
        }
    }
    return Crc{reg & 0xFF, static_cast<quint8>(reg >> 8)};
}
