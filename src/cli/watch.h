#pragma once

#include "cli/session.h"
#include "logfile/linefile.h"
#include "master/responsetimes.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QObject>
#include <QTimer>

// "watch": reads the sensor again and again at a fixed pace, each reading asked
// for once the one before has ended; a reading that took longer than the interval
// is not made up for. Ctrl-C or --count ends it with a summary on standard error,
// which counts every frame sent, retries included, by how it ended.
class Watch : public QObject {
    Q_OBJECT
public:
    explicit Watch(Session& s);
    // Runs to the end; returns the exit code.
    int run();

private:
    // The CSV log: a file that holds a log of ours is added to, any other is refused
    // unless --force; the exit code of a failure, or nothing.
    std::optional<int> openLog();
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
    LineFile csv_;
    qint64 readings_ = 0; // asked for
    QMap<ReplyClass, qint64> frames_;
    ResponseTimes times_;
    QElapsedTimer clock_;
    qint64 due_ = 0; // when the next request may go out, on clock_
    QTimer pause_;   // between readings, watching for Ctrl-C
    QEventLoop loop_;
    bool over_ = false;
    int exitCode_ = ExitOk;
};
