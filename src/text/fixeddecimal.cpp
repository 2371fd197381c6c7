#include "text/fixeddecimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace fixeddecimal {

namespace {

// "00" to "99", each number's two digits.
constexpr char Pairs[] = "0001020304050607080910111213141516171819202122232425262728293031323334"
                         "3536373839404142434445464748495051525354555657585960616263646566676869"
                         "707172737475767778798081828384858687888990919293949596979899";
constexpr double Powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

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
    // Digits from the last, two at a time, the point among them; then turned round.
    char reversed[32];
    int n = 0;
    int left = decimals;
    while (left >= 2) {
        const char* pair = Pairs + 2 * (units % 100);
        reversed[n++] = pair[1];
        reversed[n++] = pair[0];
        units /= 100;
        left -= 2;
    }
    if (left == 1) {
        reversed[n++] = char('0' + units % 10);
        units /= 10;
    }
    if (decimals > 0)
        reversed[n++] = '.';
    while (units >= 100) {
        const char* pair = Pairs + 2 * (units % 100);
        reversed[n++] = pair[1];
        reversed[n++] = pair[0];
        units /= 100;
    }
    if (units >= 10) {
        const char* pair = Pairs + 2 * units;
        reversed[n++] = pair[1];
        reversed[n++] = pair[0];
    } else {
        reversed[n++] = char('0' + units);
    }
    while (n > 0)
        *out++ = reversed[--n];
    return out;
}

} // namespace fixeddecimal
