/*
 * Spells bytes as uppercase hex, high nibble first, so 0x1F gives "1F". Both block texts reserve
 * three characters a byte, two digits and a blank, and fill them in one pass.
 */
#include "text/hextext.h"

QString FormatHex(quint8 bb)
{
    static const char digits[] = "0123456789ABCDEF";
    const QChar text[2] = {QLatin1Char(digits[bb >> 4]), QLatin1Char(digits[bb & 0xF])};
    return QString(text, 2);
}

QString frameText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    for (char b : bytes)
        text += FormatHex(static_cast<quint8>(b)) + u' ';
    return text;
}

QString dumpText(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size() * 3);
    for (char b : bytes)
        text += u' ' + FormatHex(static_cast<quint8>(b));
    return text;
}
