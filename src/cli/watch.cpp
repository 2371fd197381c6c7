#include "cli/watch.h"

#include "cli/commands.h"
#include "cli/terminal.h"
#include "modbus/readframe.h"

namespace {

constexpr qint64 InterruptCheckMs = 100;

} // namespace

Watch::Watch(Session& s) : s_(s)
{
    pause_.setSingleShot(true);
    connect(&pause_, &QTimer::timeout, this, &Watch::next);
}

int Watch::run()
{
    if (!openLog())
        return ExitFailed;
    request_ = readRegisters(
        {s_.args().station, QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("10")});
    if (!request_.accepted())
        return s_.refuse(request_);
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
    return replies_ > 0 || requests_ == 0 ? ExitOk : ExitNoReply;
}

bool Watch::openLog()
{
    const QString& path = s_.args().csv;
    if (path.isEmpty())
        return true;
    const bool toStdout = path == "-";
    if (!toStdout)
        csvFile_.setFileName(path);
    if (toStdout ? !csvFile_.open(stdout, QIODevice::WriteOnly)
                 : !csvFile_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        s_.error(QStringLiteral("cannot write %1: %2").arg(path, csvFile_.errorString()));
        return false;
    }
    csv_.setDevice(&csvFile_);
    return log(csvHeader());
}

bool Watch::log(const QString& line)
{
    csv_ << line << Qt::endl;
    if (csv_.status() == QTextStream::Ok)
        return true;
    s_.error(QStringLiteral("cannot write %1: %2").arg(s_.args().csv, csvFile_.errorString()));
    return false;
}

void Watch::next()
{
    if (interrupted() || (s_.args().readings > 0 && requests_ >= s_.args().readings)) {
        end(ExitOk);
        return;
    }
    const qint64 wait = due_ - clock_.elapsed();
    if (wait > 0) {
        pause_.start(int(std::min(InterruptCheckMs, wait)));
        return;
    }
    due_ = std::max(due_, clock_.elapsed()) + s_.args().intervalMs;
    ++requests_;
    s_.master().send(request_.frame, [this](const ModbusMaster::Outcome& o) { take(o); });
}

void Watch::take(const ModbusMaster::Outcome& o)
{
    const Session::ReadResult result = s_.readingOf(o, request_);
    switch (result.exitCode) {
    case ExitPort:
        end(ExitPort);
        return;
    case ExitNoReply:
        ++noReply_;
        break;
    case ExitFailed:
        ++rejected_;
        break;
    case ExitOk:
        ++replies_;
        times_.add(result.ms);
        if (!show(result)) {
            end(ExitFailed);
            return;
        }
        break;
    default:
        break;
    }
    next();
}

bool Watch::show(const Session::ReadResult& result)
{
    const Reading& r = result.reading;
    if (csv_.device())
        return log(csvLine(r));
    if (s_.args().json)
        s_.print(readingJson(r, result.ms));
    else
        s_.print(QStringLiteral("%1  station %2  illuminance %3  %4 lux  %5 ms")
                     .arg(isoTime(r.time))
                     .arg(r.station)
                     .arg(r.registers.value(0))
                     .arg(r.lux.value_or(QStringLiteral("-")))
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
    s_.err() << QStringLiteral("watch: %1 requests, %2 replies, %3 no reply, %4 rejected; "
                               "response ms mean %5, p95 %6")
                    .arg(requests_)
                    .arg(replies_)
                    .arg(noReply_)
                    .arg(rejected_)
                    .arg(ms(times_.mean()), ms(times_.percentile(95)))
             << Qt::endl;
}

namespace command {

int watch(Session& s)
{
    return Watch(s).run();
}

} // namespace command
