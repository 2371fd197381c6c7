#pragma once

#include "logfile/linefile.h"

#include <QDate>
#include <QString>
#include <optional>

// A log kept in a folder as one file a day, "qh74t20-YYYYMMDD.csv" by the local date:
// a day's file that already holds a log of ours is added to; a new one starts with
// the header. Each line is written whole, as LineFile writes it. With keepDays, a
// day's file older than that many days is removed when a new day's file begins.
class DailyLog {
public:
    DailyLog(const QString& folder, const QString& header, int keepDays = 0);

    // Why the file of day cannot be opened (no such folder, no permission); nothing when
    // it can. Nothing is written: a disk that is full says so at the first line.
    std::optional<QString> canOpen(const QDate& day) const;
    // Writes the line into the file of day; false, with why in errorString().
    bool write(const QDate& day, const QString& line);
    QString errorString() const { return error_; }
    // The file of day.
    QString pathOf(const QDate& day) const;

private:
    void removeOld(const QDate& today);

    QString folder_;
    int keepDays_ = 0;
    QString header_;
    QDate day_;
    LineFile file_;
    QString error_;
};
