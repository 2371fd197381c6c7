#include "cli/commands.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "master/busscheduler.h"
#include "sensor/cover.h"
#include "text/jsonline.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>

namespace command {

// Watches the stations of --station, their illuminance alone and as fast as the line
// allows, until one falls below half of its recent mean: the sensor a hand covers.
// Once one falls, the others are read once more: when several fall at once, the light
// went (lights off, a cloud), and no sensor is named.
int identify(Session& s)
{
    const CliArgs& a = s.args();
    if (const auto failed = s.open(a.baud))
        return *failed;
    catchInterrupt();
    BusScheduler bus(s.master());
    CoverWatch cover;
    QList<Reading> covered;
    std::optional<qint64> fellInRound;
    bool anyReading = false;
    QEventLoop loop;
    QObject::connect(&bus, &BusScheduler::stopped, &loop, &QEventLoop::quit);
    QObject::connect(&bus, &BusScheduler::reading, &s, [&](const Reading& r, double) {
        anyReading = true;
        if (r.lux && cover.add(r.station, r.time.toMSecsSinceEpoch(), r.lux->value())) {
            if (!fellInRound)
                fellInRound = bus.rounds();
            if (std::none_of(covered.begin(), covered.end(),
                             [&](const Reading& c) { return c.station == r.station; }))
                covered << r;
        }
    });
    // A round after the one in which the first fell, every station has been read since.
    QObject::connect(&bus, &BusScheduler::roundEnded, &s, [&](qint64 round) {
        if (fellInRound && round > *fellInRound + 1)
            bus.stop();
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
    settings.gapMs = a.bus.gapMs;
    settings.retries = a.retries;
    bus.start(settings);
    if (bus.isRunning())
        loop.exec();
    if (exitCode == ExitPort)
        return exitCode;
    if (covered.size() == 1) {
        const Reading& c = covered.first();
        if (a.json)
            s.print(JsonLine()
                        .add("station", c.station)
                        .addNumber("illuminance", c.lux->text())
                        .text());
        else
            s.print(QStringLiteral("station %1").arg(c.station));
        return ExitOk;
    }
    if (covered.size() > 1) {
        QList<int> fell;
        for (const Reading& c : covered)
            fell << c.station;
        std::sort(fell.begin(), fell.end());
        QStringList stations;
        for (int station : fell)
            stations << QString::number(station);
        s.error(QStringLiteral("several fell at once (stations %1): the light changed, not a hand "
                               "over one sensor; cover one sensor alone")
                    .arg(stations.join(QStringLiteral(", "))));
        return ExitVerify;
    }
    if (!anyReading) {
        s.error(QStringLiteral("no station answers at %1 baud").arg(s.master().baud()));
        return ExitNoReply;
    }
    if (interrupted()) {
        s.error(QStringLiteral("identify cut short by Ctrl-C; no sensor was covered"));
        return ExitInterrupted;
    }
    s.error(QStringLiteral("no sensor was covered within %1 s").arg(a.forSeconds));
    return ExitNoReply;
}

} // namespace command
