#pragma once

#include "logfile/linefile.h"
#include "sensor/reading.h"

#include <QObject>

// A CSV log of readings: UTF-8, a header line, then a line a reading, each with the
// system as it is written so that nothing shown is lost.
class ReadingLog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts a log in a new file (or one emptied); false with the reason when it cannot.
    bool start(const QString& path, QString* error);
    void stop();
    bool isRunning() const { return file_.isOpen(); }
    QString path() const { return file_.path(); }
    qint64 lines() const { return lines_; }

    // Appends a line; a failed write stops the log and reports it once.
    void append(const Reading& reading);

signals:
    void changed();
    void failed(const QString& reason);

private:
    LineFile file_;
    qint64 lines_ = 0;
};

// Where a new log goes by default: the user's documents, named by the date and time.
QString defaultLogPath(const QDateTime& now);
