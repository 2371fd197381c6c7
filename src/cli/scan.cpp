#include "cli/commands.h"
#include "cli/jsonline.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "master/scanner.h"

#include <QEventLoop>
#include <QTimer>

namespace command {

namespace {

void printFound(Session& s, const FoundSensor& found)
{
    if (s.args().json)
        s.print(
            JsonLine()
                .add("station", found.station)
                .add("baud", found.baud)
                .addNumber("illuminance", found.lux.value_or(QString::number(found.illuminance)))
                .addNumber("response_ms", found.responseMs)
                .text());
    else
        s.print(QStringLiteral("station %1  baud %2  illuminance %3  response %4 ms")
                    .arg(found.station)
                    .arg(found.baud)
                    .arg(found.lux ? *found.lux + QStringLiteral(" lux")
                                   : QString::number(found.illuminance) + QStringLiteral(" (raw)"))
                    .arg(found.responseMs, 0, 'f', 1));
}

} // namespace

// Sweeps the line for sensors over the baud rates and addresses asked.
int scan(Session& s)
{
    const std::optional<QString> dev = s.device();
    if (!dev)
        return ExitPort;
    catchInterrupt();
    Scanner scanner(s.master());
    int exitCode = ExitOk;
    int found = 0;
    const bool drawProgress = stderrIsTerminal();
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
    QObject::connect(&scanner, &Scanner::failed, &s, [&](PortError failed, const QString&) {
        s.portError(failed);
        exitCode = ExitPort;
    });
    QEventLoop loop;
    QObject::connect(&scanner, &Scanner::finished, &loop, &QEventLoop::quit);
    QTimer watchInterrupt;
    QObject::connect(&watchInterrupt, &QTimer::timeout, &s, [&] {
        if (interrupted())
            scanner.stop();
    });
    watchInterrupt.start(100);
    ScanSettings settings;
    settings.bauds = s.args().bauds;
    settings.from = s.args().from;
    settings.to = s.args().to;
    settings.timeoutMs = s.args().timeoutMs.value_or(0);
    settings.retries = s.args().retries;
    scanner.start(*dev, settings);
    if (scanner.isRunning())
        loop.exec();
    clearProgress();
    if (exitCode != ExitOk)
        return exitCode;
    if (found == 0) {
        s.error(QStringLiteral("no sensor answered"));
        return ExitNoReply;
    }
    return ExitOk;
}

} // namespace command
