/*
 * Turns text into doubles and bytes, and doubles back into plain decimal text. The converting
 * readers all go through number(), which strips blanks, checks the grammar with isDecimal() and
 * only then lets from_chars convert. An empty result means that the text is no number or, for a
 * byte, that the value does not fit; an overflowing text comes out as infinity, which asByte()
 * refuses.
 */
#include "text/numeric.h"

#include <charconv>
#include <cmath>

namespace numeric {

namespace {

QStringView stripBlanks(QStringView text)
{
    auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// [+-] digits [. digits] [e [+-] digits], with at least one digit before the exponent.
// ASCII digits only: full-width digits, "nan", "inf", hex and grouping are not numbers here.
bool isDecimal(QStringView s)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    if (i < n && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(s[i]))
        ++i, ++digits;
    if (i < n && s[i] == u'.') {
        ++i;
        while (i < n && isDigit(s[i]))
            ++i, ++digits;
    }
    // Digits on either side of the point count together, so "5." and ".5" pass while "." and "+"
    // fail.
    if (digits == 0)
        return false;
    if (i < n && (s[i] == u'e' || s[i] == u'E')) {
        ++i;
        if (i < n && (s[i] == u'+' || s[i] == u'-'))
            ++i;
        qsizetype exponentDigits = 0;
        while (i < n && isDigit(s[i]))
            ++i, ++exponentDigits;
        if (exponentDigits == 0)
            return false;
    }
    // Whatever is left over, such as the second number in "1 2", makes the text no number.
    return i == n;
}

// Power of ten of the leading nonzero digit of a well-formed decimal text, saturated;
// only its sign matters, to tell an overflow from an underflow.
long long decimalOrder(QStringView s)
{
    // indexOf gives -1 for the letter that is absent, so the larger result is the place of the one
    // present.
    const qsizetype e = std::max(s.indexOf(u'e'), s.indexOf(u'E'));
    const QStringView mantissa = e < 0 ? s : s.first(e);
    long long exponent = 0;
    if (e >= 0) {
        const bool negative = s[e + 1] == u'-';
        // The cap keeps a very long exponent from overflowing the multiplication.
        for (QChar c : s.sliced(e + 1))
            if (isDigit(c))
                exponent = std::min(exponent * 10 + (c.unicode() - u'0'), 1'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    qsizetype point = mantissa.indexOf(u'.');
    if (point < 0)
        point = mantissa.size();
    for (qsizetype i = 0; i < mantissa.size(); ++i) {
        if (!isDigit(mantissa[i]) || mantissa[i] == u'0')
            continue;
        // "123" has its point at 3 and its first digit at 0, giving 2; "0.005" has them at 1 and
        // 4, giving -3.
        return exponent + (i < point ? point - i - 1 : point - i);
    }
    return -1; // all zeros
}

std::optional<quint8> asByte(std::optional<double> value)
{
    // The range is tested before the cast, as converting a double that does not fit the byte is
    // undefined.
    if (!value || !std::isfinite(*value) || *value < 0 || *value > 255)
        return std::nullopt;
    return static_cast<quint8>(*value);
}

} // namespace

bool isNumeric(QStringView text)
{
    return isDecimal(stripBlanks(text));
}

std::optional<double> number(QStringView text)
{
    const QStringView core = stripBlanks(text);
    if (!isDecimal(core))
        return std::nullopt;
    const QByteArray ascii = core.toLatin1();
    double value = 0;
    const char* first = ascii.constData();
    if (*first == '+')
        ++first; // from_chars takes no plus sign
    const auto [ptr, ec] = std::from_chars(first, ascii.constData() + ascii.size(), value);
    // from_chars reports too large and too small alike and leaves value unset, so the order of the
    // text decides: "1e-400" gives -400 and so zero, "1e400" gives infinity. The sign is kept in
    // both.
    if (ec == std::errc::result_out_of_range) {
        const bool negative = core.startsWith(u'-');
        if (decimalOrder(core) < 0)
            return negative ? -0.0 : 0.0;
        return negative ? -HUGE_VAL : HUGE_VAL;
    }
    if (ec != std::errc() || ptr != ascii.constData() + ascii.size())
        return std::nullopt;
    return value;
}

std::optional<double> wholeNumber(QStringView text)
{
    const auto value = number(text);
    if (!value)
        return std::nullopt;
    return std::floor(*value);
}

double roundHalfEven(double value)
{
    const double lower = std::floor(value);
    const double diff = value - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1;
    // Exactly a half: -2.5 has the odd lower neighbour -3 and so goes up to -2.
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

std::optional<double> roundedNumber(QStringView text)
{
    const auto value = number(text);
    if (!value)
        return std::nullopt;
    return std::isfinite(*value) ? roundHalfEven(*value) : *value;
}

std::optional<quint8> byteOf(QStringView text)
{
    return asByte(wholeNumber(text));
}

// "-0.5" gives 0 here, but nothing from byteOf(), which floors it to -1.
std::optional<quint8> roundedByte(QStringView text)
{
    return asByte(roundedNumber(text));
}

QString decimalText(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // also for -0
    // Without a precision, to_chars writes the fewest digits that read back as the same double, so
    // 0.1 stays "0.1". The largest double has 309 digits before its point, well within the buffer.
    char buffer[400];
    const auto [ptr, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, ptr - buffer);
}

} // namespace numeric
