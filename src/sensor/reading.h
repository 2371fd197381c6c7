#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One decoded read reply, as it is logged and charted.
struct Reading {
    QDateTime time;
    quint8 station = 0;
    quint8 start = 0;
    QList<quint16> registers;   // from register start on, as they came
    std::optional<QString> lux; // the illuminance in lux (luxText), when its decimal point is known
};

// ISO 8601 local time with milliseconds and the offset from UTC.
QString isoTime(const QDateTime& time);
// Now, in the system's time zone, read once: asking the C library for local time
// looks at the zone's file again on every call.
QDateTime localNow();

// A log of readings: a header, then a line a reading with the registers under their
// names (the offset signed) and the illuminance in lux; a register not read, or an
// illuminance whose decimal point is not known, is an empty field.
QString csvHeader();
QString csvLine(const Reading& reading);
