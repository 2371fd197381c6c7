#pragma once

#include <QString>
#include <QStringView>
#include <optional>

// How the tool reads a box or a caption as a number. A text is numeric when,
// blanks at either end aside, it is one plain decimal number (sign, fraction
// and exponent allowed). Every conversion that needs a finite value fails for
// a numeric text that overflows a double, such as "1e309".
namespace numeric {

bool isNumeric(QStringView text);

// The number of a numeric text; may be infinite when the text overflows.
std::optional<double> number(QStringView text);

// Rounded toward negative infinity; may be infinite.
std::optional<double> wholeNumber(QStringView text);

// Rounded to the nearest whole number, a half to the even neighbour; may be infinite.
std::optional<double> roundedNumber(QStringView text);

// The whole number, only when it lies in 0..255.
std::optional<quint8> byteOf(QStringView text);

// The rounded number, only when it lies in 0..255.
std::optional<quint8> roundedByte(QStringView text);

// A half goes to the even neighbour: 2.5 -> 2, 3.5 -> 4.
double roundHalfEven(double value);

// Plain decimal notation: no exponent, no trailing zeros, "0.5" not ".5".
QString decimalText(double value);

} // namespace numeric
