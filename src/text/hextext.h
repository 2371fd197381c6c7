#pragma once

#include <QByteArray>
#include <QString>

// Two uppercase hex digits.
QString FormatHex(quint8 bb);

// "01 03 " - each byte followed by a blank, as a sent frame is shown.
QString frameText(const QByteArray& bytes);

// " 01 03" - each byte preceded by a blank, as a received block is shown.
QString dumpText(const QByteArray& bytes);
