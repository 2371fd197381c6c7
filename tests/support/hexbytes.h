#pragma once

#include <QByteArray>

// "01 03 00 00" -> the bytes; blanks are only for reading.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
