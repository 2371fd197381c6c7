/*
 * Sweeps the line and prints each station as it turns up. The Scanner works by signals while a
 * local event loop runs, and its handlers share the found count and the exit code with this
 * function by reference. Results go to standard output, progress and errors to standard error.
 * Once the sweep has finished, a port failure outranks Ctrl-C, which outranks an empty result.
 */
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "master/scanner.h"
#include "text/jsonline.h"

#include <QEventLoop>
#include <QTimer>

namespace command {

namespace {

const char* statusKey(FoundSensor::Status status)
{
    switch (status) {
    case FoundSensor::Status::Exception:
        return "exception";
    case FoundSensor::Status::Garbled:
        return "garbled";
    default:
        return "ok";
    }
}

void printFound(Session& s, const FoundSensor& found)
{
    // Only an Ok answer brought a reading, so the other statuses print no illuminance or response
    // time.
    const bool answered = found.status == FoundSensor::Status::Ok;
    if (s.args().json) {
        JsonLine line;
        line.add("station", found.station).add("baud", found.baud);
        line.add("status", QString::fromLatin1(statusKey(found.status)));
        if (answered)
            line.addNumber("illuminance",
                           found.lux ? std::optional<QString>(found.lux->text()) : std::nullopt)
                .add("illuminance_raw", found.illuminance)
                .addNumber("response_ms", found.responseMs);
        s.print(line.text());
        return;
    }
    QString what;
    switch (found.status) {
    case FoundSensor::Status::Exception:
        what = QStringLiteral("answers with a Modbus exception");
        break;
    case FoundSensor::Status::Garbled:
        what = QStringLiteral("answers, but garbled (wiring, termination or baud rate?)");
        break;
    default:
        // Without a decimal point the raw register is shown and marked as such, since it cannot be
        // given in lux.
        what = QStringLiteral("illuminance %1  response %2 ms")
                   .arg(found.lux ? found.lux->text() + QStringLiteral(" lux")
                                  : QString::number(found.illuminance) +
                                        QStringLiteral(" (raw, no decimal point)"))
                   .arg(found.responseMs, 0, 'f', 1);
    }
    s.print(QStringLiteral("station %1  baud %2  %3").arg(found.station).arg(found.baud).arg(what));
}

} // namespace

// Sweeps the line for sensors over the baud rates and addresses asked.
int scan(Session& s)
{
    const Session::Device dev = s.device();
    if (dev.exitCode != ExitOk)
        return dev.exitCode;
    catchInterrupt();
    Scanner scanner(s.master());
    int exitCode = ExitOk;
    int found = 0;
    // Redirected standard error gets no progress, which keeps the escape sequences out of log
    // files.
    const bool drawProgress = stderrIsTerminal();
    // Returns to the first column and erases the line; without this a result would be printed onto
    // the end of the progress text.
    auto clearProgress = [&] {
        if (drawProgress)
            s.err() << "\r\x1b[K" << Qt::flush;
    };
    QObject::connect(&scanner, &Scanner::found, &s, [&](const FoundSensor& sensor) {
        ++found;
        clearProgress();
        printFound(s, sensor);
    });
    if (drawProgress)
        QObject::connect(
            &scanner, &Scanner::progress, &s, [&](int baud, int station, int, int, int left) {
                s.err() << QStringLiteral("\r\x1b[Kscanning: %1 baud, address %2, about %3 s left")
                               .arg(baud)
                               .arg(station)
                               .arg(left)
                        << Qt::flush;
            });
    // Only records the failure: the loop is left through finished, and the exit code is looked at
    // after it.
    QObject::connect(&scanner, &Scanner::failed, &s, [&](PortError, const QString&) {
        s.portError();
        exitCode = ExitPort;
    });
    // A DTU may never dial in: a sweep waits for one as long as a one-shot command does.
    QTimer::singleShot(Session::DtuWaitMs, &s, [&] {
        // The timer fires once whatever has happened; when the line is there by then, a long sweep
        // goes on undisturbed.
        if (!scanner.waitingForLine())
            return;
        s.error(QStringLiteral("no DTU has dialled in to %1 within %2 s")
                    .arg(s.master().device())
                    .arg(Session::DtuWaitMs / 1000));
        exitCode = ExitPort;
        scanner.stop();
    });
    QEventLoop loop;
    QObject::connect(&scanner, &Scanner::finished, &loop, &QEventLoop::quit);
    QTimer watchInterrupt;
    // Ctrl-C is polled every 100 ms and stops the scanner from inside the event loop, so the
    // stations already printed stand and the summary below still comes.
    QObject::connect(&watchInterrupt, &QTimer::timeout, &s, [&] {
        if (interrupted())
            scanner.stop();
    });
    watchInterrupt.start(100);
    ScanSettings settings;
    settings.bauds = s.args().scan.bauds;
    // The far line's rate is set on its server: the sensors' own rates cannot be tried.
    if (dev.port.isNetwork()) {
        // --baud wins, then a single rate in the scan list, then 9600: a list of 4800 and 19200
        // without --baud sweeps 9600 only.
        const int rate = s.args().given.contains("baud")   ? s.args().baud
                         : s.args().scan.bauds.size() == 1 ? s.args().scan.bauds.first()
                                                           : 9600;
        settings.bauds = {rate};
        s.err() << QStringLiteral("scan: over a network port only %1 baud is swept, the rate its "
                                  "server's line is set to (--baud)")
                       .arg(rate)
                << Qt::endl;
    }
    settings.from = s.args().scan.from;
    settings.to = s.args().scan.to;
    settings.timeoutMs = s.args().timeoutMs.value_or(0);
    settings.retries = s.args().retries;
    scanner.start(dev.name(), settings);
    // A sweep that ended inside start() has already emitted finished, and a quit before exec() is
    // lost: entering the loop then would wait for a signal that has passed.
    if (scanner.isRunning())
        loop.exec();
    clearProgress();
    if (exitCode != ExitOk)
        return exitCode;
    // Reported even when stations were found, because the sweep did not cover the whole range.
    if (interrupted()) {
        s.error(QStringLiteral("scan cut short by Ctrl-C; %1 found before it")
                    .arg(found == 1 ? QStringLiteral("1 station")
                                    : QStringLiteral("%1 stations").arg(found)));
        return ExitInterrupted;
    }
    if (found == 0) {
        s.error(QStringLiteral("no sensor answered"));
        return ExitNoReply;
    }
    return ExitOk;
}

} // namespace command
