#pragma once

#include <QtGlobal>

// CRC-16/MODBUS of bytes[0..last], computed bit by bit. The low-order byte goes
// on the line first; the window keeps it in HiByte, the high-order one in LoByte.
struct Crc {
    qint32 HiByte = 0; // low-order byte of the CRC
    quint8 LoByte = 0; // high-order byte of the CRC
};

Crc Crc16(const quint8* bytes, int last);
