#include "control/localday.h"

#include <QDateTime>
#include <cstdlib>
#include <cstring>

namespace {

// Which TZ holds now, a new number each time it changes.
int zoneNow()
{
    thread_local char seen[256] = "\1"; // unset is neither empty nor any zone's name
    thread_local int zone = 0;
    const char* tz = std::getenv("TZ");
    const char* now = tz ? tz : "\1";
    if (std::strncmp(now, seen, sizeof seen - 1) != 0) {
        std::strncpy(seen, now, sizeof seen - 1);
        ++zone;
    }
    return zone;
}

} // namespace

const LocalDay& localDayOf(qint64 seconds)
{
    thread_local LocalDay day;
    const int zone = zoneNow();
    if (seconds >= day.startS && seconds < day.endS && zone == day.zone)
        return day;
    const QDate date = QDateTime::fromSecsSinceEpoch(seconds).date();
    day = {date, QDateTime(date, QTime(0, 0)).toSecsSinceEpoch(),
           QDateTime(date.addDays(1), QTime(0, 0)).toSecsSinceEpoch(), zone};
    return day;
}

QTime localClock(qint64 seconds)
{
    const LocalDay& day = localDayOf(seconds);
    // A day whose clock changes is asked of the zone; any other is counted from midnight.
    if (day.endS - day.startS != 86400)
        return QDateTime::fromSecsSinceEpoch(seconds).time();
    return QTime::fromMSecsSinceStartOfDay(int(seconds - day.startS) * 1000);
}
