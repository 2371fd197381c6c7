/*
 * Turns a daily window of wall clock times into spans of epoch seconds and answers questions about
 * them. onDay() lays the window on one local date; around(), endAfter() and startAfter() try it on
 * neighbouring dates in order and take the first that fits, while holds() compares minutes of the
 * day alone. A span includes its start and excludes its end.
 */
#include "control/daywindow.h"

#include "control/localday.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

int minutesOf(QTime t)
{
    return t.hour() * 60 + t.minute();
}

QString clockText(int minutes)
{
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

std::pair<qint64, qint64> DayWindow::onDay(qint64 seconds, int offset) const
{
    const LocalDay& day = localDayOf(seconds);
    const QDate date = day.date.addDays(offset);
    // The last few windows asked, by their date and zone: a replay asks the same ones of
    // every minute of a day.
    struct Known {
        QDate date;
        int zone = 0;
        QTime from;
        int to = 0;
        std::pair<qint64, qint64> span;
    };
    // One cache per thread, so no lock is needed; its four slots are overwritten in turn. An
    // unused slot has a null date and matches no real one.
    thread_local Known known[4];
    thread_local int next = 0;
    for (const Known& k : known)
        if (k.date == date && k.zone == day.zone && k.from == from_ && k.to == toMinutes_)
            return k.span;
    // 18:00-02:00 ends at minute 120, not above 1080, so its end falls on the next date. 24:00 is
    // minute 1440: it wraps to 00:00 and needs the next date too.
    const bool crosses = toMinutes_ <= minutesOf(from_);
    const int to = toMinutes_ % (24 * 60);
    const QDate endDate = crosses || toMinutes_ == 24 * 60 ? date.addDays(1) : date;
    const std::pair<qint64, qint64> span{
        QDateTime(date, from_).toSecsSinceEpoch(),
        QDateTime(endDate, QTime(to / 60, to % 60)).toSecsSinceEpoch()};
    known[next] = {date, day.zone, from_, toMinutes_, span};
    next = (next + 1) % 4;
    return span;
}

bool DayWindow::contains(qint64 seconds) const
{
    return around(seconds).has_value();
}

std::optional<std::pair<qint64, qint64>> DayWindow::around(qint64 seconds) const
{
    // Only a window that began the day before can still be open: none is a day long.
    for (int offset : {-1, 0}) {
        const auto span = onDay(seconds, offset);
        if (seconds >= span.first && seconds < span.second)
            return span;
    }
    return std::nullopt;
}

qint64 DayWindow::endAfter(qint64 seconds) const
{
    // Tomorrow is needed once today's window is over: for 08:00-20:00 at 21:00 the first two ends
    // are past.
    for (int offset : {-1, 0, 1}) {
        const auto [start, end] = onDay(seconds, offset);
        if (seconds < end)
            return end;
    }
    return seconds;
}

qint64 DayWindow::startAfter(qint64 seconds) const
{
    for (int offset : {0, 1}) {
        const auto [start, end] = onDay(seconds, offset);
        // At the very second a window starts this is false, and the following day's start is
        // returned.
        if (seconds < start)
            return start;
    }
    return onDay(seconds, 2).first;
}

bool DayWindow::holds(QTime time) const
{
    const int m = minutesOf(time);
    const int from = minutesOf(from_);
    if (toMinutes_ <= from) // across midnight
        return m >= from || m < toMinutes_;
    return m >= from && m < toMinutes_;
}

QString DayWindow::text() const
{
    return clockText(minutesOf(from_)) + u'-' + clockText(toMinutes_);
}

std::optional<DayWindow> parseDayWindow(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^([01]\\d|2[0-3]):([0-5]\\d)-([01]\\d|2[0-3]|24):([0-5]\\d)$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QTime from(m.captured(1).toInt(), m.captured(2).toInt());
    // 24:30 fits the pattern but makes 1470 and is refused below; 24:00 makes 1440 and stays.
    const int to = m.captured(3).toInt() * 60 + m.captured(4).toInt();
    // An empty window would light nothing ever: the whole day is 00:00-24:00.
    if (to > 24 * 60 || to == minutesOf(from))
        return std::nullopt;
    return DayWindow(from, to);
}
