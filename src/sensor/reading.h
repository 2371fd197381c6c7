#pragma once

#include "sensor/illuminance.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// One decoded read reply, as it is logged, charted, printed and published.
struct Reading {
    QDateTime time;
    quint8 station = 0;
    quint8 start = 0;
    QList<quint16> registers; // from register start on, as they came
    std::optional<Lux> lux;   // the illuminance, when its decimal point is known
};

// The one way a reading is made from a read reply's registers: now, with its
// illuminance scaled by the decimal point the scale knows (or the reply holds).
Reading makeReading(LuxScale& scale, int station, int start, QList<quint16> registers);

// ISO 8601 local time with milliseconds and the offset from UTC.
QString isoTime(const QDateTime& time);
// Now, in the system's time zone, read once: asking the C library for local time
// looks at the zone's file again on every call.
QDateTime localNow();
// A time since the epoch in the system's zone, read the same way.
QDateTime localTime(qint64 msSinceEpoch);
// Milliseconds on a clock that never steps, which durations are timed by: the wall clock
// may be set forward or back under a running watch.
qint64 steadyNowMs();

// A log of readings: a header, then a line a reading with the registers under their
// names (the offset signed) and the illuminance in lux; a register not read, or an
// illuminance whose decimal point is not known, is an empty field.
QString csvHeader();
QString csvLine(const Reading& reading);

// A line of such a log read back: its time, station and illuminance, and its raw
// illuminance and display maximum (nothing where they were not known or not read);
// nothing for a line that is no reading (the header, one cut short).
struct LoggedReading {
    QDateTime time;
    int station = 0;
    std::optional<double> lux;
    std::optional<quint16> raw = std::nullopt;
    std::optional<quint16> displayMax = std::nullopt;
};
std::optional<LoggedReading> readCsvLine(const QString& line);
