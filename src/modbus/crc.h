#pragma once

#include <QByteArray>
#include <QtGlobal>

// CRC-16/MODBUS of bytes[0..last], computed bit by bit. The low-order byte goes
// on the line first.
struct Crc {
    quint8 lowByte = 0;
    quint8 highByte = 0;
};

Crc Crc16(const quint8* bytes, int last);

// The bytes with their CRC appended, low-order byte first: a whole RTU frame.
QByteArray withCrc(QByteArray bytes);
