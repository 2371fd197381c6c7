#pragma once

#include <QDate>
#include <QTime>

// The local calendar day an instant falls in, from its midnight to the next: a replay asks
// it of every minute of a month and many times a minute, and each answer of the C library
// reads the zone again, so the last day is kept, with the zone (TZ) it was asked in: a
// program may change it between two questions, as the tests do.
struct LocalDay {
    QDate date;
    qint64 startS = 0;
    qint64 endS = 0;
    int zone = 0; // which TZ it was asked in: it changes when TZ does
};
const LocalDay& localDayOf(qint64 seconds);
// The wall clock's time at an instant, as QDateTime gives it.
QTime localClock(qint64 seconds);
