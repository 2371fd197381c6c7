#include "text/fixeddecimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace fixeddecimal {

namespace {

constexpr double Powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr std::uint64_t IntegerPowers[] = {1,      10,      100,      1000,      10000,
                                           100000, 1000000, 10000000, 100000000, 1000000000};

// Below this the scaled value's rounding error is under 2^-12 of a unit, far inside
// the margin kept around a half.
constexpr double ExactBelow = 0x1p40;
// A scaled value this close to a half is rounded by to_chars itself, from the exact
// binary value, as only it can tell which way such a tie falls.
constexpr double TieMargin = 1.0 / 1024;

char* slow(char* out, double v, int decimals)
{
    return std::to_chars(out, out + MaxLength, v, std::chars_format::fixed, decimals).ptr;
}

} // namespace

char* write(char* out, double v, int decimals)
{
    if (decimals < 0 || decimals > 9 || std::signbit(v))
        return slow(out, v, decimals);
    const double scaled = v * Powers[decimals];
    if (!(scaled < ExactBelow))
        return slow(out, v, decimals);
    const double whole = std::floor(scaled);
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < TieMargin)
        return slow(out, v, decimals);
    std::uint64_t units = std::uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
    // Digits from the last, the point among them, then turned the right way round.
    char reversed[24];
    int n = 0;
    for (int i = 0; i < decimals; ++i) {
        reversed[n++] = char('0' + units % 10);
        units /= 10;
    }
    if (decimals > 0)
        reversed[n++] = '.';
    do {
        reversed[n++] = char('0' + units % 10);
        units /= 10;
    } while (units > 0);
    while (n > 0)
        *out++ = reversed[--n];
    return out;
}

} // namespace fixeddecimal
