#include "cli/commands.h"
#include "text/jsonline.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "master/busscheduler.h"
#include "sensor/cover.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace command {

// Watches the stations of --station, their illuminance alone and as fast as the line
// allows, until one falls below half of its recent mean: the sensor a hand covers.
int identify(Session& s)
{
    const CliArgs& a = s.args();
    if (const auto failed = s.open(a.baud))
        return *failed;
    catchInterrupt();
    BusScheduler bus(s.master());
    CoverWatch cover;
    std::optional<Reading> covered;
    QEventLoop loop;
    QObject::connect(&bus, &BusScheduler::stopped, &loop, &QEventLoop::quit);
    QObject::connect(&bus, &BusScheduler::reading, &s, [&](const Reading& r, double) {
        if (r.lux && cover.add(r.station, r.time.toMSecsSinceEpoch(), r.lux->value())) {
            covered = r;
            bus.stop();
        }
    });
    int exitCode = ExitNoReply;
    QObject::connect(&bus, &BusScheduler::failed, &s, [&](const QString& reason) {
        s.error(lostText(s.master().device(), reason));
        exitCode = ExitPort;
    });
    QElapsedTimer clock;
    clock.start();
    QTimer check; // the time allowed, and Ctrl-C
    QObject::connect(&check, &QTimer::timeout, &s, [&] {
        if (interrupted() || clock.elapsed() >= qint64(a.forSeconds) * 1000)
            bus.stop();
    });
    check.start(100);
    if (stderrIsTerminal())
        s.err() << QStringLiteral("watching %1 stations: cover the sensor to be identified with "
                                  "a hand")
                       .arg(a.stations.size())
                << Qt::endl;
    BusSettings settings;
    settings.stations = a.stations;
    settings.registers = 1;
    settings.timeoutMs = a.timeoutMs.value_or(0);
    settings.gapMs = a.gapMs;
    settings.retries = a.retries;
    bus.start(settings);
    if (bus.isRunning())
        loop.exec();
    if (covered) {
        if (a.json)
            s.print(JsonLine()
                        .add("station", covered->station)
                        .addNumber("illuminance", covered->lux->text())
                        .text());
        else
            s.print(QStringLiteral("station %1").arg(covered->station));
        return ExitOk;
    }
    if (exitCode == ExitPort)
        return exitCode;
    if (interrupted()) {
        s.error(QStringLiteral("identify cut short by Ctrl-C; no sensor was covered"));
        return ExitInterrupted;
    }
    s.error(QStringLiteral("no sensor was covered within %1 s").arg(a.forSeconds));
    return ExitNoReply;
}

} // namespace command
