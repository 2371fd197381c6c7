/*
 * Reads a station's limits from comma-separated key=value text and tells whether they apply at a
 * given time of day. Parsing stops at the first fault and returns a message in place of the
 * limits, so a caller gets a complete set or none.
 */
#include "judge/limits.h"

#include "judge/duration.h"

#include <QStringList>

bool Limits::holdsAt(QTime local) const
{
    // Without both ends there are no hours to keep, and the limits apply all day.
    if (!from || !to)
        return true;
    // The start is included and the end is not. With 22:00 to 06:00 the second form applies: 23:00
    // and 05:59 are in, 06:00 is out. Equal ends leave no time at all.
    return *from <= *to ? local >= *from && local < *to : local >= *from || local < *to;
}

std::variant<Limits, QString> parseLimits(const QString& text)
{
    Limits l;
    // Keys may come in any order, and a repeated one overwrites the earlier. An empty part, as
    // after a trailing comma, is refused as an unknown key.
    for (const QString& part : text.split(u',')) {
        const QString key = part.section(u'=', 0, 0).trimmed();
        const QString value = part.section(u'=', 1).trimmed();
        bool ok = false;
        const double number = value.toDouble(&ok);
        if ((key == "high" || key == "low" || key == "deadband") && (!ok || number < 0))
            return QStringLiteral("%1 takes lux, not \"%2\"").arg(key, value);
        if (key == "high") {
            l.high = number;
        } else if (key == "low") {
            l.low = number;
        } else if (key == "deadband") {
            l.deadband = number;
        } else if (key == "delay") {
            const auto s = parseDuration(value);
            if (!s)
                return QStringLiteral("delay takes a duration such as 90s, 5m or 1h, not \"%1\"")
                    .arg(value);
            l.delayS = *s;
        } else if (key == "from" || key == "to") {
            const QTime t = QTime::fromString(value, QStringLiteral("HH:mm"));
            if (!t.isValid())
                return QStringLiteral("%1 takes a time of day, HH:MM, not \"%2\"").arg(key, value);
            (key == "from" ? l.from : l.to) = t;
        } else {
            return QStringLiteral("\"%1\" is none of high, low, deadband, delay, from and to")
                .arg(part);
        }
    }
    // These checks need the whole text read, since the keys have no fixed order.
    if (!l.high && !l.low)
        return QStringLiteral("a limit needs high=LUX, low=LUX or both");
    if (l.high && l.low && *l.low >= *l.high)
        return QStringLiteral("low must be below high");
    if (l.from.has_value() != l.to.has_value())
        return QStringLiteral("from and to go together");
    return l;
}
