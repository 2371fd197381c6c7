#pragma once

#include "modbus/replydecoder.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One decoded read reply, as it is logged and charted.
struct Reading {
    QDateTime time;
    quint8 station = 0;
    quint8 start = 0;
    QList<quint16> registers;   // from register start on
    std::optional<QString> lux; // the illuminance scaled by the decimal point, when known
};

// The sensor's registers 0 to 9 by name: "illuminance", "output_current",
// "range_coefficient", "offset", "unused", "da_min", "da_max", "display_min",
// "display_max", "decimal_point". Empty beyond.
QString registerName(int reg);
// The same, as a JSON key; null beyond.
const char* registerKey(int reg);
inline constexpr int RegisterCount = 10;

// ISO 8601 local time with milliseconds and the offset from UTC.
QString isoTime(const QDateTime& time);
// Now, in the system's time zone, read once: asking the C library for local time
// looks at the zone's file again on every call.
QDateTime localNow();

// The reading a decoded block makes, its illuminance as the window shows it.
Reading readingOf(const QDateTime& time, const ReadSent& sent, const ReplyEffects& effects);

// A log of readings: a header, then a line a reading with the registers under their
// names and the scaled illuminance; a register not read is an empty field.
QString csvHeader();
QString csvLine(const Reading& reading);
