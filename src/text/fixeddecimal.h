#pragma once

#include <cstddef>

// A number with so many decimals, the very bytes std::to_chars writes with
// chars_format::fixed and that precision, but for the common case several times
// faster: a month of minutes is millions of such fields, and most of a history
// query's time went into printing them.
namespace fixeddecimal {

// The longest text written: a double's integer digits, sign, point and decimals.
constexpr std::size_t MaxLength = 330;

// Writes v with decimals (0 to 9) digits after the point at out, which has room for
// MaxLength, and returns the end. v must be finite.
char* write(char* out, double v, int decimals);

} // namespace fixeddecimal
