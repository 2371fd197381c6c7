/*
 * Places the decimal point in raw illuminance counts and remembers the point of each station.
 * LuxScale::luxOf first notes a point the reading carries, then looks up the station's, so the
 * reading's own wins over an older one. The text and number forms share one divisor table, indexed
 * only after isPoint has passed the point.
 */
#include "sensor/illuminance.h"

#include "sensor/reading.h"
#include "sensor/registers.h"
#include "text/numeric.h"

namespace {

constexpr int Divisors[] = {1, 10, 100, 1000, 10000};

bool isPoint(int point)
{
    return point >= 0 && point <= 4;
}

} // namespace

std::optional<QString> scaledIlluminance(int value, int point)
{
    if (!isPoint(point))
        return std::nullopt;
    return numeric::decimalText(double(value) / Divisors[point]);
}

std::optional<QString> luxText(int raw, int point)
{
    if (!isPoint(point))
        return std::nullopt;
    // In whole numbers, so that no digit is lost to a binary fraction.
    const QString whole = QString::number(raw / Divisors[point]);
    if (point == 0)
        return whole;
    // The remainder is padded to point digits: 1005 with point 2 gives 10 and 5, so "10.05", not
    // "10.5".
    return whole + u'.' + QStringLiteral("%1").arg(raw % Divisors[point], point, 10, QChar(u'0'));
}

std::optional<Lux> Lux::of(int raw, int point)
{
    if (!isPoint(point))
        return std::nullopt;
    return Lux{quint16(raw), point};
}

double Lux::value() const
{
    return double(raw) / Divisors[decimals];
}

QString Lux::text() const
{
    // Dereferenced unchecked: decimals must be 0..4, which Lux::of ensures.
    return *luxText(raw, decimals);
}

std::optional<Lux> LuxScale::luxOf(const Reading& reading)
{
    // With start 8, the point is registers[1].
    const int pointAt = DecimalPointRegister - reading.start;
    if (pointAt >= 0 && pointAt < reading.registers.size())
        note(reading.station, reading.registers[pointAt]);
    const auto point = pointOf(reading.station);
    if (reading.start != 0 || reading.registers.isEmpty() || !point)
        return std::nullopt;
    return Lux::of(reading.registers[0], *point);
}

void LuxScale::note(int station, int point)
{
    // A point outside 0..4 is stored too; Lux::of then gives nothing until another is noted.
    if (station >= 0 && station < int(points_.size()))
        points_[station] = quint16(point);
}

void LuxScale::forget(int station)
{
    if (station >= 0 && station < int(points_.size()))
        points_[station].reset();
}

std::optional<int> LuxScale::pointOf(int station) const
{
    if (station < 0 || station >= int(points_.size()) || !points_[station])
        return std::nullopt;
    return *points_[station];
}
