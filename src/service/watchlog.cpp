/*
 * Writes readings as CSV lines to a daily log, one file or standard output, whichever open()
 * chose; a folder wins over a file. Failed writes go through failed(), which either makes write()
 * return false or counts the line as lost and pauses the log until the next day. The count of lost
 * lines carries on when the log is opened again.
 */
#include "service/watchlog.h"

#include "service/exitcode.h"
#include "service/watchhost.h"

#include <QFileInfo>

WatchLog::WatchLog(WatchHost& s) : s_(s) {}

std::optional<int> WatchLog::open(const LogSettings& settings)
{
    settings_ = settings;
    file_.close();
    daily_.reset();
    downUntil_.reset();
    if (!settings.folder.isEmpty()) {
        daily_ = std::make_unique<DailyLog>(settings.folder, csvHeader(), settings.keepDays);
        if (const auto why = daily_->canOpen(QDate::currentDate())) {
            s_.error(QStringLiteral("cannot log in %1: %2").arg(settings.folder, *why));
            daily_.reset();
            return ExitFailed;
        }
        return std::nullopt;
    }
    const QString& path = settings.file;
    if (path.isEmpty())
        return std::nullopt;
    if (path == "-") {
        if (!file_.openStandardOutput()) {
            s_.error(QStringLiteral("cannot write standard output: %1").arg(file_.errorString()));
            return ExitFailed;
        }
    } else {
        // A log of ours goes on where it ended; a file that is something else is kept.
        const bool holdsSomething = QFileInfo(path).size() > 0;
        // A missing or empty file is not ours but holds nothing to protect, so it is opened
        // without --force. One that starts with our header is appended to, even with --force.
        const bool ours = holdsSomething && firstLineOf(path) == csvHeader();
        if (holdsSomething && !ours && !settings.force) {
            s_.error(QStringLiteral("%1 is not a reading log of ours; give another file, or "
                                    "--force to replace it")
                         .arg(path));
            return ExitUsage;
        }
        if (!file_.open(path, ours ? LineFile::Mode::Append : LineFile::Mode::Replace)) {
            s_.error(QStringLiteral("cannot write %1: %2").arg(path, file_.errorString()));
            return ExitFailed;
        }
        if (ours)
            return std::nullopt;
    }
    // Reached by standard output and by a new or replaced file; a later run knows its own log by
    // this line.
    if (file_.write(csvHeader()))
        return std::nullopt;
    s_.error(QStringLiteral("cannot write %1: %2").arg(path, file_.errorString()));
    return ExitFailed;
}

bool WatchLog::write(const Reading& r)
{
    if (!isOpen())
        return true;
    const QDate day = r.time.date();
    // The reading's own date counts: after a failure on a Monday reading, Monday's later ones are
    // only counted, and the first of Tuesday is tried.
    if (downUntil_ && day < *downUntil_) {
        ++lost_;
        return true;
    }
    downUntil_.reset();
    if (daily_)
        return daily_->write(day, csvLine(r)) || failed(daily_->errorString(), day);
    return file_.write(csvLine(r)) ||
           failed(QStringLiteral("%1: %2").arg(settings_.file, file_.errorString()), day);
}

bool WatchLog::failed(const QString& why, const QDate& day)
{
    if (!settings_.carriesOn) {
        s_.error(QStringLiteral("cannot write %1").arg(why));
        return false;
    }
    ++lost_;
    downUntil_ = day.addDays(1);
    // The last cause is kept after a recovery, so the same text stays unsaid when it returns.
    if (why != lastWhy_)
        s_.error(QStringLiteral("cannot write %1; readings go on to the site's monitoring, and "
                                "the log is tried again with the next day's file")
                     .arg(why));
    lastWhy_ = why;
    return true;
}
