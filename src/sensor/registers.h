#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The sensor's holding registers 0 to 9 and their names: "illuminance",
// "output_current", "range_coefficient", "offset", "unused", "da_min", "da_max",
// "display_min", "display_max", "decimal_point".
inline constexpr int RegisterCount = 10;
// The decimal point of the illuminance, 0 to 4 digits after the point.
inline constexpr int DecimalPointRegister = 9;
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
