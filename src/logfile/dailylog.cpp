/*
 * Each line goes to the file of its day, which write() opens when the day changes or no file is
 * open, and keeps open for the lines after. The header, as a file's first line, is the mark of
 * ownership: without it a file is neither added to nor removed.
 */
#include "logfile/dailylog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

DailyLog::DailyLog(const QString& folder, const QString& header, int keepDays)
    : folder_(folder), keepDays_(keepDays), header_(header)
{
}

void DailyLog::removeOld(const QDate& today)
{
    if (keepDays_ <= 0)
        return;
    // Today counts as one of the days kept: with keepDays 7 on 10 March, 4 March is the oldest
    // kept and 3 March goes.
    const QDate oldestKept = today.addDays(1 - keepDays_);
    const QDir dir(folder_);
    for (const QString& name : dir.entryList({QStringLiteral("qh74t20-*.csv")}, QDir::Files)) {
        const QDate day = QDate::fromString(name.mid(8, 8), QStringLiteral("yyyyMMdd"));
        // Only our own names; another file that happens to match is left alone.
        if (day.isValid() && name.size() == 20 && day < oldestKept &&
            firstLineOf(dir.filePath(name)) == header_)
            QFile::remove(dir.filePath(name));
    }
}

QString DailyLog::pathOf(const QDate& day) const
{
    return QDir(folder_).filePath(day.toString(QStringLiteral("'qh74t20-'yyyyMMdd'.csv'")));
}

std::optional<QString> DailyLog::canOpen(const QDate& day) const
{
    const QFileInfo folder(folder_);
    if (!folder.isDir())
        return QStringLiteral("there is no such folder");
    const QFileInfo file(pathOf(day));
    // An existing file needs its own write permission, a new one the folder's.
    if (!(file.exists() ? file.isWritable() : folder.isWritable()))
        return QStringLiteral("Permission denied");
    return std::nullopt;
}

bool DailyLog::write(const QDate& day, const QString& line)
{
    if (day != day_ || !file_.isOpen()) {
        file_.close();
        if (day != day_)
            removeOld(day);
        const QString path = pathOf(day);
        // Another file of that name is kept as it is, not written into.
        const bool holdsSomething = QFileInfo(path).size() > 0;
        // A file that cannot be read has no first line to compare and is refused too.
        if (holdsSomething && firstLineOf(path) != header_) {
            error_ = QStringLiteral("%1 is not a reading log of ours").arg(path);
            return false;
        }
        if (!file_.open(path, LineFile::Mode::Append) ||
            (!holdsSomething && !file_.write(header_))) {
            error_ = QStringLiteral("%1: %2").arg(path, file_.errorString());
            file_.close();
            return false;
        }
        // Set only after success, so a failed opening is tried afresh at the next line.
        day_ = day;
    }
    if (file_.write(line))
        return true;
    error_ = QStringLiteral("%1: %2").arg(file_.path(), file_.errorString());
    return false;
}
