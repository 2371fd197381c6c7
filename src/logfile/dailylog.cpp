#include "logfile/dailylog.h"

#include <QDir>
#include <QFileInfo>

DailyLog::DailyLog(const QString& folder, const QString& header) : folder_(folder), header_(header)
{
}

QString DailyLog::pathOf(const QDate& day) const
{
    return QDir(folder_).filePath(day.toString(QStringLiteral("'qh74t20-'yyyyMMdd'.csv'")));
}

bool DailyLog::write(const QDate& day, const QString& line)
{
    if (day != day_ || !file_.isOpen()) {
        file_.close();
        const QString path = pathOf(day);
        // Another file of that name is kept as it is, not written into.
        const bool holdsSomething = QFileInfo(path).size() > 0;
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
        day_ = day;
    }
    if (file_.write(line))
        return true;
    error_ = QStringLiteral("%1: %2").arg(file_.path(), file_.errorString());
    return false;
}
