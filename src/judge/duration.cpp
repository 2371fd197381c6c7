/*
 * Turns a short text such as "5m" into seconds, and seconds back into such a text.
 */
#include "judge/duration.h"

#include <QRegularExpression>

std::optional<qint64> parseDuration(const QString& text)
{
    // Nine digits at most keep the result within qint64: 999999999 days is about 8.6e13 seconds.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,9})([smhd])$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 n = m.captured(1).toLongLong();
    switch (m.captured(2).at(0).toLatin1()) {
    case 's':
        return n;
    case 'm':
        return n * 60;
    case 'h':
        return n * 3600;
    default:
        return n * 86400;
    }
}

QString durationWords(qint64 seconds)
{
    // The largest unit that divides evenly wins: 7200 gives "2h", 5400 gives "90m". Zero falls
    // through to "0s".
    if (seconds > 0 && seconds % 86400 == 0)
        return QStringLiteral("%1d").arg(seconds / 86400);
    if (seconds > 0 && seconds % 3600 == 0)
        return QStringLiteral("%1h").arg(seconds / 3600);
    if (seconds > 0 && seconds % 60 == 0)
        return QStringLiteral("%1m").arg(seconds / 60);
    return QStringLiteral("%1s").arg(seconds);
}
