#pragma once

#include <QString>
#include <array>
#include <optional>

struct Reading;

// The illuminance register as the decimal point register places it, in the window's
// 光照度 box: 1234 with point 1 is "123.4", 1000 with point 3 is "1" (no trailing
// zeros). Nothing for a point outside 0..4.
std::optional<QString> scaledIlluminance(int value, int point);

// The illuminance in lux with exactly the point's digits after the point, as the
// log, the trend, the finder and the command line give it: 1234 with point 1 is
// "123.4", 1000 with point 3 is "1.000". Nothing for a point outside 0..4.
std::optional<QString> luxText(int raw, int point);

// The illuminance in lux, as the sensor states it: its register and the count of
// decimals its decimal point gives, so that it is a number to compute with and
// keeps its exact digits as text.
struct Lux {
    quint16 raw = 0;
    int decimals = 0; // 0..4

    // Nothing for a decimal point outside 0..4.
    static std::optional<Lux> of(int raw, int point);
    double value() const;
    QString text() const; // luxText
    bool operator==(const Lux&) const = default;
};

// The decimal point each station last reported in this session, so that a reading
// without register 9 is still scaled as its sensor scales it.
class LuxScale {
public:
    // The reading's illuminance in lux: by the decimal point in the same reading,
    // else by the last one its station reported; nothing when none is known or the
    // reading lacks register 0. The reading's own point is remembered.
    std::optional<Lux> luxOf(const Reading& reading);
    // A decimal point read on its own.
    void note(int station, int point);
    std::optional<int> pointOf(int station) const;
    // Forgets a station's point, so that the next reading learns it again.
    void forget(int station);

private:
    std::array<std::optional<quint16>, 256> points_;
};
