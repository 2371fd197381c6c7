#include "cli/watch.h"

#include "cli/commands.h"
#include "cli/terminal.h"
#include "modbus/readframe.h"

#include <QFileInfo>

namespace {

constexpr qint64 InterruptCheckMs = 100;

QString counted(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

Watch::Watch(Session& s) : s_(s)
{
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, &Watch::next);
}

int Watch::run()
{
    request_ = readRegisters(
        {s_.args().station, QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("10")});
    if (!request_.accepted())
        return s_.refuse(request_);
    if (const auto refused = s_.refuseBroadcast(request_.frame[0]))
        return *refused;
    if (const auto failed = openLog())
        return *failed;
    if (const auto failed = s_.open(s_.args().baud))
        return *failed;
    catchInterrupt();
    clock_.start();
    next();
    if (!over_)
        loop_.exec();
    summarize();
    if (exitCode_ != ExitOk)
        return exitCode_;
    return frames_.value(ReplyClass::Reply) > 0 || readings_ == 0 ? ExitOk : ExitNoReply;
}

std::optional<int> Watch::openLog()
{
    const QString& path = s_.args().csv;
    if (path.isEmpty())
        return std::nullopt;
    if (path == "-") {
        if (!csv_.openStandardOutput()) {
            s_.error(QStringLiteral("cannot write standard output: %1").arg(csv_.errorString()));
            return ExitFailed;
        }
        return log(csvHeader()) ? std::nullopt : std::optional<int>(ExitFailed);
    }
    // A log of ours goes on where it ended; a file that is something else is kept.
    const bool holdsSomething = QFileInfo(path).size() > 0;
    const bool ours = holdsSomething && firstLineOf(path) == csvHeader();
    if (holdsSomething && !ours && !s_.args().force) {
        s_.error(QStringLiteral("%1 is not a reading log of ours; give another file, or --force "
                                "to replace it")
                     .arg(path));
        return ExitUsage;
    }
    if (!csv_.open(path, ours ? LineFile::Mode::Append : LineFile::Mode::Replace)) {
        s_.error(QStringLiteral("cannot write %1: %2").arg(path, csv_.errorString()));
        return ExitFailed;
    }
    if (!ours && !log(csvHeader()))
        return ExitFailed;
    return std::nullopt;
}

bool Watch::log(const QString& line)
{
    if (csv_.write(line))
        return true;
    s_.error(QStringLiteral("cannot write %1: %2").arg(s_.args().csv, csv_.errorString()));
    return false;
}

void Watch::next()
{
    if (interrupted() || (s_.args().readings > 0 && readings_ >= s_.args().readings)) {
        end(ExitOk);
        return;
    }
    const qint64 wait = due_ - clock_.elapsed();
    if (wait > 0) {
        pause_.start(int(std::min(InterruptCheckMs, wait)));
        return;
    }
    due_ = std::max(due_, clock_.elapsed()) + s_.args().intervalMs;
    ++readings_;
    s_.master().send(request_.frame, [this](const ModbusMaster::Outcome& o) { take(o); });
}

void Watch::take(const ModbusMaster::Outcome& o)
{
    for (ReplyClass how : o.sent)
        ++frames_[how];
    if (o.kind == ModbusMaster::Outcome::Failed) {
        s_.failure(o, request_.frame[0]);
        end(ExitPort);
        return;
    }
    if (o.kind == ModbusMaster::Outcome::Reply) {
        const Session::ReadResult result = s_.readingOf(o, request_);
        if (result.exitCode == ExitOk) {
            times_.add(result.ms);
            if (!show(result)) {
                end(ExitFailed);
                return;
            }
        }
    }
    next();
}

bool Watch::show(const Session::ReadResult& result)
{
    const Reading& r = result.reading;
    if (csv_.isOpen())
        return log(csvLine(r));
    if (s_.args().json)
        s_.print(readingJson(r, result.ms));
    else
        s_.print(QStringLiteral("%1  station %2  illuminance %3 lux  raw %4  %5 ms")
                     .arg(isoTime(r.time))
                     .arg(r.station)
                     .arg(r.lux.value_or(QStringLiteral("-")))
                     .arg(r.registers.value(0))
                     .arg(result.ms, 0, 'f', 1));
    return true;
}

void Watch::end(int exitCode)
{
    exitCode_ = exitCode;
    over_ = true;
    loop_.quit();
}

void Watch::summarize()
{
    auto ms = [](const std::optional<double>& v) {
        return v ? QString::number(*v, 'f', 1) : QStringLiteral("-");
    };
    qint64 sent = 0;
    for (qint64 n : frames_)
        sent += n;
    const qint64 badCrc = frames_.value(ReplyClass::BadCrc);
    const qint64 foreign = frames_.value(ReplyClass::Foreign);
    const qint64 tooShort = frames_.value(ReplyClass::TooShort);
    const qint64 exception = frames_.value(ReplyClass::Exception);
    QString line = QStringLiteral("watch: %1, %2, %3 no reply, %4 rejected")
                       .arg(counted(sent, "request", "requests"),
                            counted(frames_.value(ReplyClass::Reply), "reply", "replies"))
                       .arg(frames_.value(ReplyClass::NoReply))
                       .arg(badCrc + foreign + tooShort + exception);
    if (badCrc + foreign + tooShort + exception > 0)
        line += QStringLiteral(" (bad CRC %1, other station or function %2, too short %3, "
                               "exception %4)")
                    .arg(badCrc)
                    .arg(foreign)
                    .arg(tooShort)
                    .arg(exception);
    line += QStringLiteral("; response ms mean %1, p95 %2")
                .arg(ms(times_.mean()), ms(times_.percentile(95)));
    s_.err() << line << Qt::endl;
}

namespace command {

int watch(Session& s)
{
    return Watch(s).run();
}

} // namespace command
