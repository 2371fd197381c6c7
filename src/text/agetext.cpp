/*
 * Spells a span of seconds in one unit, truncated: 119 gives "1 分钟", 7199 gives "1 小时", negatives
 * "0 秒".
 */
#include "text/agetext.h"

QString durationText(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1 秒").arg(std::max<qint64>(seconds, 0));
    if (seconds < 3600)
        return QStringLiteral("%1 分钟").arg(seconds / 60);
    return QStringLiteral("%1 小时").arg(seconds / 3600);
}

QString ageText(qint64 seconds)
{
    return durationText(seconds) + QStringLiteral("前");
}
