#pragma once

#include "cli/session.h"
#include "master/responsetimes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTextStream>
#include <QTimer>

// "watch": reads the sensor again and again at a fixed pace, each reading asked
// for once the one before has ended; a reading that took longer than the interval
// is not made up for. Ctrl-C or --count ends it with a summary on standard error.
class Watch : public QObject {
    Q_OBJECT
public:
    explicit Watch(Session& s);
    // Runs to the end; returns the exit code.
    int run();

private:
    bool openLog();
    // A log that can no longer be written ends the watch: readings that went
    // nowhere must not pass for logged ones.
    bool log(const QString& line);
    void next();
    void take(const ModbusMaster::Outcome& o);
    bool show(const Session::ReadResult& result);
    void end(int exitCode);
    void summarize();

    Session& s_;
    Request request_;
    QFile csvFile_;
    QTextStream csv_;
    qint64 requests_ = 0;
    qint64 replies_ = 0;
    qint64 noReply_ = 0;
    qint64 rejected_ = 0;
    ResponseTimes times_;
    QElapsedTimer clock_;
    qint64 due_ = 0; // when the next request may go out, on clock_
    QTimer pause_;   // between readings, watching for Ctrl-C
    QEventLoop loop_;
    bool over_ = false;
    int exitCode_ = ExitOk;
};
