#pragma once

#include <QString>
#include <QTime>
#include <optional>
#include <utility>

// A window of each day in local time, "18:00-02:00": from its start to its end, across
// midnight when the end comes first, "00:00-24:00" the whole day. Its times fall on a
// day whose clock changes as a grow day's start does (QDateTime of the date and the
// time), so the window begins and ends at the wall clock's times, an hour shorter or
// longer that day.
class DayWindow {
public:
    DayWindow() = default;
    DayWindow(QTime from, int toMinutes) : from_(from), toMinutes_(toMinutes) {}

    // Whether an instant (seconds since the epoch) falls inside.
    bool contains(qint64 seconds) const;
    // When the window an instant falls inside ends, or when the next one begins.
    qint64 endAfter(qint64 seconds) const;
    qint64 startAfter(qint64 seconds) const;
    // The window an instant falls inside, from its start to its end, or nothing.
    std::optional<std::pair<qint64, qint64>> around(qint64 seconds) const;
    QString text() const;
    // Whether a time of the day falls inside the window.
    bool holds(QTime time) const;
    bool operator==(const DayWindow&) const = default;

private:
    // The window that begins on the date of offset days from the instant's.
    std::pair<qint64, qint64> onDay(qint64 seconds, int offset) const;

    QTime from_{0, 0};
    int toMinutes_ = 24 * 60; // minutes after midnight; above from_'s across midnight
};

std::optional<DayWindow> parseDayWindow(const QString& text);
