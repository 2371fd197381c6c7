#pragma once

#include <QList>
#include <QString>

// The baud rates the sensor offers; its framing is always no parity, 8 data bits,
// 1 stop bit.
inline const QList<int> SensorBauds = {2400, 4800, 9600, 19200};

// The addresses a sweep tries by default.
inline constexpr int FirstSweptStation = 1;
inline constexpr int LastSweptStation = 247;

// A line's settings: the baud rate and the fixed framing.
struct LineSettings {
    int baud = 9600;

    // "9600,N,8,1", as the window's serial component is told it.
    QString text() const;
    bool operator==(const LineSettings&) const = default;
};
