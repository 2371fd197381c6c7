#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The sensor's holding registers 0 to 9 and their names: "illuminance_raw",
// "output_current", "range_coefficient", "offset", "unused", "da_min", "da_max",
// "display_min", "display_max", "decimal_point". "illuminance" is the scaled value
// in lux, wherever a reading is given by name.
inline constexpr int RegisterCount = 10;
// The decimal point of the illuminance, 0 to 4 digits after the point.
inline constexpr int DecimalPointRegister = 9;
// The raw count the sensor's display stands at, at most: where it saturates.
inline constexpr int DisplayMaxRegister = 8;
// Whether a raw illuminance stands at the display maximum, where the sensor cannot say
// how bright it is: the light was at least that. A maximum of 0 is one never set.
constexpr bool atDisplayMaximum(quint16 raw, std::optional<quint16> displayMax)
{
    return displayMax && *displayMax > 0 && raw >= *displayMax;
}
// "设置" writes registers 2 (range_coefficient) to 9 (decimal_point).
inline constexpr int FirstWritableRegister = 2;

// Empty beyond register 9.
QString registerName(int reg);
// The same, as a JSON key; null beyond.
const char* registerKey(int reg);
// The register of a name; none for a name the sensor does not have.
std::optional<int> registerOf(QStringView name);
// The names of the writable registers, in register order.
QStringList writableRegisterNames();

// The offset holds a signed 16-bit value; every other register an unsigned one.
bool isSignedRegister(int reg);
// A register's value as the sensor means it: 65531 in the offset is -5.
int registerValue(int reg, quint16 raw);
