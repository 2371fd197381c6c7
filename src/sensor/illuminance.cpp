#include "sensor/illuminance.h"

#include "text/numeric.h"

std::optional<QString> scaledIlluminance(int value, int point)
{
    static const double divisors[] = {1, 10, 100, 1000, 10000};
    if (point < 0 || point > 4)
        return std::nullopt;
    return numeric::decimalText(value / divisors[point]);
}
