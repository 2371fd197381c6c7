#include "fieldtools/readinglog.h"

#include <QDir>
#include <QStandardPaths>

bool ReadingLog::start(const QString& path, QString* error)
{
    stop();
    file_.setFileName(path);
    // Unbuffered: a line is with the system once written, and nothing is left over
    // to be written after a failure.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text |
                    QIODevice::Unbuffered) ||
        !writeLine(csvHeader())) {
        *error = file_.errorString();
        file_.close();
        return false;
    }
    lines_ = 0;
    whole_ = file_.size();
    emit changed();
    return true;
}

void ReadingLog::stop()
{
    if (!file_.isOpen())
        return;
    file_.close();
    emit changed();
}

void ReadingLog::append(const Reading& reading)
{
    if (!file_.isOpen())
        return;
    if (!writeLine(csvLine(reading))) {
        const QString reason = file_.errorString();
        file_.resize(whole_); // no half line at the end of the log
        stop();
        emit failed(reason);
        return;
    }
    ++lines_;
    whole_ = file_.size();
    emit changed();
}

bool ReadingLog::writeLine(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    return file_.write(bytes) == bytes.size();
}

QString defaultLogPath(const QDateTime& now)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(now.toString(QStringLiteral("'qh74t20-'yyyyMMdd-HHmmss'.csv'")));
}
