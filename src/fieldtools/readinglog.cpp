/*
 * Writes readings to a CSV file one line at a time: start() replaces the file and writes the
 * header, append() adds to it and stop() closes it. The open file is itself the running state, so
 * append() and stop() do nothing without one.
 */
#include "fieldtools/readinglog.h"

#include <QDir>
#include <QStandardPaths>

bool ReadingLog::start(const QString& path, QString* error)
{
    stop();
    if (!file_.open(path, LineFile::Mode::Replace) || !file_.write(csvHeader())) {
        *error = file_.errorString();
        file_.close();
        return false;
    }
    // Counts readings only, not the header; the count outlives stop().
    lines_ = 0;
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
    if (!file_.write(csvLine(reading))) {
        stop();
        emit failed(file_.errorString());
        return;
    }
    ++lines_;
    emit changed();
}

QString defaultLogPath(const QDateTime& now)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(now.toString(QStringLiteral("'qh74t20-'yyyyMMdd-HHmmss'.csv'")));
}
