#pragma once

#include <QString>
#include <optional>

// The illuminance register as the decimal point register places it: 1234 with
// point 1 is "123.4" lux. Nothing for a point outside 0..4.
std::optional<QString> scaledIlluminance(int value, int point);
