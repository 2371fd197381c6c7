// The numeric text rules: any text, as a user could type or paste it.
#include "text/numeric.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto value = numeric::number(text);
    if (numeric::isNumeric(text) != value.has_value())
        std::abort();
    if (!value) {
        if (numeric::wholeNumber(text) || numeric::byteOf(text) || numeric::roundedByte(text))
            std::abort();
        return 0;
    }
    if (std::isnan(*value))
        std::abort();
    if (const auto b = numeric::byteOf(text)) {
        if (*b != std::floor(*value) || *value < 0 || *value >= 256)
            std::abort();
    }
    if (const auto r = numeric::roundedByte(text)) {
        if (std::fabs(*r - *value) > 0.5 || *value < -0.5 || *value > 255.5)
            std::abort();
    }
    const double rounded = *numeric::roundedNumber(text);
    if (std::isfinite(*value) &&
        (std::fabs(rounded - *value) > 0.5 || rounded != std::floor(rounded)))
        std::abort();
    // What the tool writes as a number reads back as the same number.
    if (std::isfinite(*value)) {
        const QString shown = numeric::decimalText(*value);
        const auto back = numeric::number(shown);
        if (!back || *back != *value || shown.contains(u'e') || shown.contains(u'E'))
            std::abort();
    }
    return 0;
}
