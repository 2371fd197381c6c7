#pragma once

#include "logfile/dailylog.h"
#include "logfile/linefile.h"
#include "sensor/reading.h"
#include "service/watchconfig.h"

#include <QDate>
#include <memory>
#include <optional>

class WatchHost;

// The watch's CSV log: one file (--csv, standard output with -) or a file a day
// (--csv-dir, the oldest removed past --csv-keep-days). A file that holds a log of
// ours is added to; any other is refused unless --force.
//
// A line that cannot be written (a full disk) means one of two things. Where the log
// is all the watch does, the watch ends: readings that went nowhere must not pass for
// logged ones. Where the readings also go to the broker or the metrics, they must
// keep flowing there: the failure is said once per cause, the lines lost are
// counted, and the log is tried again with the next day's file. A log that cannot be
// opened at all when it is asked for is a start error, whatever else the watch does.
class WatchLog {
public:
    explicit WatchLog(WatchHost& s);

    // Opens what is asked for now, closing what was open; the exit code of a failure, or
    // nothing.
    std::optional<int> open(const LogSettings& settings);
    // False when the watch must end.
    bool write(const Reading& reading);
    bool isOpen() const { return daily_ || file_.isOpen(); }
    qint64 linesLost() const { return lost_; }

private:
    bool failed(const QString& why, const QDate& day);

    WatchHost& s_;
    LogSettings settings_;
    LineFile file_;
    std::unique_ptr<DailyLog> daily_;
    std::optional<QDate> downUntil_; // not tried again before this day
    QString lastWhy_;
    qint64 lost_ = 0;
};
