#pragma once

// The sensor's serial bus: the baud rates it offers and its framing, the addresses it
// can have, and the port entries the tool offers for it.

#include <QList>
#include <QString>

// The baud rates the sensor offers; its framing is always no parity, 8 data bits,
// 1 stop bit.
inline const QList<int> SensorBauds = {2400, 4800, 9600, 19200};

// The ports the tool offers, as the entries "COM1" to "COM25".
inline constexpr int PortEntries = 25;

// The addresses a sensor can have, as the window's address change hands them out;
// 0 is the broadcast address, which every sensor hears and none answers.
inline constexpr int FirstStation = 1;
inline constexpr int LastStation = 250;
inline constexpr int BroadcastStation = 0;

// A line's settings: the baud rate and the fixed framing.
struct LineSettings {
    int baud = 9600;

    // "9600,N,8,1", as the window's serial component is told it.
    QString text() const;
    bool operator==(const LineSettings&) const = default;
};
