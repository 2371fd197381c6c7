/*
 * Turns local dates into epoch bounds and instants back into grow days; each day ends where the
 * next starts, leaving no gap.
 */
#include "record/growday.h"

#include <QDateTime>

GrowDay DayClock::day(const QDate& date) const
{
    return {date, QDateTime(date, start_).toSecsSinceEpoch(),
            QDateTime(date.addDays(1), start_).toSecsSinceEpoch()};
}

GrowDay DayClock::dayOf(qint64 seconds) const
{
    const QDate date = QDateTime::fromSecsSinceEpoch(seconds).date();
    const GrowDay today = day(date);
    return seconds < today.startS ? day(date.addDays(-1)) : today;
}
