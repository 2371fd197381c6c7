/*
 * Measures how much light a zone's lamps add at each station, by switching them over the bus and
 * comparing lit reads with dark ones. The checks that can refuse the run come first: the zone, an
 * output on the bus, channels that can be read and stand off, and the user's consent. Each repeat
 * then gives one step a station, and every read gives a noise figure. At the end each station's
 * mean step is weighed against its noise, and the result is stored only when all stations pass.
 */
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "cli/watchoptions.h"
#include "judge/duration.h"
#include "modbus/channels.h"
#include "store/sqlitestore.h"
#include "text/jsonline.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTimer>
#include <cmath>
#include <cstdio>

namespace command {

namespace {

// A step must stand this many times above the noise and the spread of its repeats.
constexpr double Clear = 3;

struct Stat {
    double mean = 0;
    double spread = 0; // the standard deviation
};

// Divides by one less than the number of readings: 10, 12 and 14 give a mean of 12 and a spread of
// sqrt(8 / 2) = 2. One reading has a spread of 0. An empty list gives 0 for both, so a caller that
// must tell darkness from missing readings checks for emptiness itself.
Stat statOf(const QList<double>& v)
{
    Stat s;
    if (v.isEmpty())
        return s;
    for (double x : v)
        s.mean += x;
    s.mean /= v.size();
    for (double x : v)
        s.spread += (x - s.mean) * (x - s.mean);
    s.spread = v.size() > 1 ? std::sqrt(s.spread / (v.size() - 1)) : 0;
    return s;
}

// Waits ms, the loop running, unless Ctrl-C comes first: false then.
bool pause(qint64 ms)
{
    QElapsedTimer t;
    t.start();
    // Waits in slices of at most 100 ms, so that Ctrl-C is noticed soon even in a wait of many
    // minutes. A ms of zero or less skips the loop, which lets callers pass a remainder that has
    // already run out.
    while (t.elapsed() < ms) {
        if (interrupted())
            return false;
        QEventLoop loop;
        QTimer::singleShot(int(std::min<qint64>(100, ms - t.elapsed())), &loop, &QEventLoop::quit);
        loop.exec();
    }
    return !interrupted();
}

ChannelKind kindOf(const OutputAddress& a)
{
    return a.kind == OutputAddress::Kind::Register ? ChannelKind::Register : ChannelKind::Coil;
}

// What the lamps' channels stand at, all of them alike; none when they cannot be read
// or stand apart.
std::optional<bool> lampsRead(Session& s, const OutputAddress& a)
{
    const ModbusMaster::Outcome o =
        s.ask(channelsRead(kindOf(a), a.station, a.first, a.channels()));
    if (o.kind != ModbusMaster::Outcome::Reply)
        return std::nullopt;
    const auto back = channelsReadBack(o.frame, kindOf(a), a.station, a.channels());
    // Channels that differ are treated like a failed read, because there is no one state to return
    // for them.
    if (!back || back->count(back->first()) != back->size())
        return std::nullopt;
    return back->first();
}

// Each channel written, then all read back as written.
bool lampsSwitch(Session& s, const OutputAddress& a, bool on)
{
    for (int ch = a.first; ch <= a.last; ++ch)
        if (s.ask(channelWrite(kindOf(a), a.station, ch, on)).kind != ModbusMaster::Outcome::Reply)
            return false;
    // An empty result equals neither true nor false, so lamps that cannot be read back count as
    // not switched. A write that fails halfway leaves the earlier channels switched, which is why
    // the caller writes off to all of them after a failure.
    return lampsRead(s, a) == on;
}

// Each station's illuminance read for ms, as fast as the line allows.
QMap<int, QList<double>> sample(Session& s, const QList<int>& stations, qint64 ms)
{
    QMap<int, QList<double>> lux;
    QElapsedTimer t;
    t.start();
    // The clock is looked at between rounds, so a round once begun asks every station and the
    // sample can outlast ms. A failed read is left out, and a station with no good read is missing
    // from the map.
    while (t.elapsed() < ms && !interrupted())
        for (int station : stations) {
            const Session::ReadResult r = s.readAll(station);
            if (r.exitCode == ExitOk && r.reading.lux)
                lux[station] << r.reading.lux->value();
        }
    return lux;
}

QString luxText(double lux)
{
    return QString::number(lux, 'f', 1);
}

} // namespace

// "lamps measure": what a zone's lamps add at each of its stations, by switching them on
// and off as often as their lockouts allow and reading the step, as identify finds a
// covered sensor; kept beside the configuration for the light sum and the rules.
int lamps(Session& s)
{
    const CliArgs& a = s.args();
    const ZoneSettings* zone = nullptr;
    for (const ZoneSettings& z : a.watch.zones)
        if (z.name == a.control.zone || (a.control.zone.isEmpty() && a.watch.zones.size() == 1))
            zone = &z;
    if (a.config.isEmpty() || !zone) {
        s.error(a.config.isEmpty()
                    ? QStringLiteral("lamps measure takes --config FILE and --zone NAME")
                    : QStringLiteral("%1 has no [zone %2]").arg(a.config, a.control.zone));
        return ExitUsage;
    }
    if (!zone->lamps || !zone->lamps->onBus()) {
        s.error(QStringLiteral("[zone %1]'s lamps are not on the bus (modbus:STATION/coil/N): "
                               "lamps measure switches them itself")
                    .arg(zone->name));
        return ExitUsage;
    }
    const OutputAddress& out = *zone->lamps;
    const qint64 warmMs = a.lamps.warmUpS * 1000;
    const qint64 sampleMs = a.lamps.sampleS * 1000;
    const int repeats = a.lamps.repeats;
    // Each repeat: the dark read, the lamps on for their warm-up and a read (and at least
    // their least time on), then off through their restrike lockout (and a cool-down).
    const qint64 onMs = std::max(warmMs + sampleMs, zone->lampsMinOnS * 1000);
    // The off time has to cover the fading as well as the lockout: a warm-up of 300 s gives 600 s
    // with a lockout of 600 s, but 300 s with one of 120 s.
    const qint64 offMs = std::max(warmMs, zone->lampsMinOffS * 1000);
    qint64 waitFirstMs = 0;
    // The watch's memory of the lamps: a lockout it began is kept here too.
    if (!a.record.path.isEmpty() && QFileInfo::exists(a.record.path)) {
        // Only a row that says the lamps went off starts a wait: off 200 s ago with a lockout of
        // 600 s leaves 400 s, and a lockout already past gives 0.
        auto opened = SqliteStore::open(a.record.path, SqliteStore::Access::Read, {});
        if (auto* store = std::get_if<std::unique_ptr<SqliteStore>>(&opened))
            for (const OutputRow& row : (*store)->outputs().rows)
                if (row.zone == zone->name && row.output == QLatin1String("lamps") &&
                    row.on == false)
                    waitFirstMs = std::max<qint64>(0, (row.sinceS + zone->lampsMinOffS) * 1000 -
                                                          QDateTime::currentMSecsSinceEpoch());
    }
    // An estimate for the question below. Three repeats with samples of 10 s, a warm-up of 300 s
    // and 600 s each on and off come to 3 * 1210 - 600 + 310 = 3340 s. One offMs is taken away
    // because the last repeat does not sit out its lockout.
    const qint64 totalMs =
        waitFirstMs + repeats * (sampleMs + onMs + offMs) - offMs + warmMs + sampleMs;

    if (const auto failed = s.open(a.baud))
        return *failed;
    catchInterrupt();
    const auto standing = lampsRead(s, out);
    if (!standing) {
        s.error(QStringLiteral("%1 cannot be read, or its channels stand apart").arg(out.text()));
        return ExitNoReply;
    }
    // The first read must be a dark one, and switching lit lamps off here would begin a lockout
    // that waitFirstMs does not count.
    if (*standing) {
        s.error(QStringLiteral("[zone %1]'s lamps are on: lamps measure begins with them off; "
                               "switch them off and let their lockout pass")
                    .arg(zone->name));
        return ExitUsage;
    }
    s.err() << QStringLiteral("lamps measure: [zone %1] switches %2 on and off %3 times at "
                              "stations %4, about %5 in all (each time on %6, off %7); best by "
                              "night or in steady light. Go on? [y/N] ")
                   .arg(zone->name, out.text())
                   .arg(repeats)
                   .arg(QStringList([&] {
                            QStringList l;
                            for (int st : zone->stations)
                                l << QString::number(st);
                            return l;
                        }())
                            .join(u','),
                        durationWords((totalMs + 999) / 1000), durationWords(onMs / 1000),
                        durationWords(offMs / 1000))
            << Qt::flush;
    if (!a.lamps.yes) {
        char answer[16] = {};
        // End of input counts as a no, so a script needs --yes or a piped answer to go on.
        const bool read = std::fgets(answer, sizeof answer, stdin) != nullptr;
        if (!stdinIsTerminal())
            s.err() << Qt::endl; // a person's Enter ends the line; a script's answer does not
        if (!read || (answer[0] != 'y' && answer[0] != 'Y')) {
            s.error(QStringLiteral("nothing switched"));
            return ExitInterrupted;
        }
    } else {
        s.err() << QStringLiteral("yes") << Qt::endl;
    }
    if (waitFirstMs > 0) {
        s.err() << QStringLiteral("waiting %1 for the restrike lockout")
                       .arg(durationWords((waitFirstMs + 999) / 1000))
                << Qt::endl;
        if (!pause(waitFirstMs))
            return ExitInterrupted;
    }

    QMap<int, QList<double>> steps; // by station, one a repeat
    QMap<int, QList<double>> noise; // the spread within each read
    const auto dark = [&](QMap<int, QList<double>>& into) {
        into = sample(s, zone->stations, sampleMs);
        for (auto it = into.begin(); it != into.end(); ++it)
            noise[it.key()] << statOf(*it).spread;
    };
    QMap<int, QList<double>> before, lit, after;
    bool ok = true;
    dark(before);
    for (int i = 0; i < repeats && ok; ++i) {
        const qint64 onAt = QDateTime::currentMSecsSinceEpoch();
        if (!lampsSwitch(s, out, true)) {
            s.error(QStringLiteral("%1 did not read back on").arg(out.text()));
            ok = false;
            break;
        }
        if (!pause(warmMs))
            break;
        lit = sample(s, zone->stations, sampleMs);
        for (auto it = lit.begin(); it != lit.end(); ++it)
            noise[it.key()] << statOf(*it).spread;
        // Waits what is left of onMs, counted from before the switch. When the warm-up and the
        // sample have already used it up, the remainder is zero or less and pause returns at once.
        if (!pause(onMs - (QDateTime::currentMSecsSinceEpoch() - onAt)))
            break;
        if (!lampsSwitch(s, out, false)) {
            s.error(QStringLiteral("%1 did not read back off").arg(out.text()));
            ok = false;
            break;
        }
        if (!pause(warmMs))
            break;
        // Taken once the lamps have faded, this read closes the repeat: 100 lx before, 530 lit and
        // 110 after give 530 - 105 = 425 lx. A station missing from any of the three reads gets no
        // step for this repeat.
        dark(after);
        // The step against the dark before and after it, so that light drifting
        // steadily meanwhile cancels.
        for (int st : zone->stations)
            if (!lit.value(st).isEmpty() && !before.value(st).isEmpty() &&
                !after.value(st).isEmpty())
                steps[st] << statOf(lit.value(st)).mean -
                                 (statOf(before.value(st)).mean + statOf(after.value(st)).mean) / 2;
        before = after;
        // The fading and the dark read have already used part of the lockout. After the last
        // repeat nothing is switched on again, so there is no wait.
        if (i + 1 < repeats && !pause(offMs - warmMs - sampleMs))
            break;
    }
    // Tested before ok, so that a run in which a switch failed and Ctrl-C came too ends as
    // interrupted.
    if (interrupted()) {
        (void)lampsSwitch(s, out, false);
        s.error(
            QStringLiteral("lamps measure cut short by Ctrl-C; the lamps are off, nothing kept"));
        return ExitInterrupted;
    }
    if (!ok) {
        (void)lampsSwitch(s, out, false);
        return ExitVerify;
    }

    LampsLight measured;
    measured.measuredMs = QDateTime::currentMSecsSinceEpoch();
    QStringList lost;
    for (int st : zone->stations) {
        const Stat step = statOf(steps.value(st));
        double within = 0;
        for (double n : noise.value(st))
            within = std::max(within, n);
        const double against = std::max(within, step.spread);
        // A station short of even one repeat is lost, and so is one whose step is not above three
        // times the greater of its noise and its spread: against 2 lx, a step of 6 lx fails and
        // 6.1 lx passes. A negative step fails too.
        if (steps.value(st).size() < repeats || step.mean <= Clear * against) {
            lost << QStringLiteral("station %1: a step of %2 lx against noise of %3 lx")
                        .arg(st)
                        .arg(luxText(step.mean), luxText(against));
            continue;
        }
        measured.lux.insert(st, step.mean);
        measured.spread.insert(st, step.spread);
        if (a.json)
            s.print(JsonLine()
                        .add("zone", zone->name)
                        .add("station", st)
                        .addNumber("lux", luxText(step.mean))
                        .addNumber("spread", luxText(step.spread))
                        .addNumber("noise", luxText(within))
                        .text());
        else
            s.print(QStringLiteral("station %1: the lamps add %2 lx (spread %3 lx, noise %4 lx)")
                        .arg(st)
                        .arg(luxText(step.mean), luxText(step.spread), luxText(within)));
    }
    // One lost station discards the whole zone's measurement, although the lines of the good
    // stations have been printed by now.
    if (!lost.isEmpty()) {
        s.error(QStringLiteral("the lamps' light is lost in noise, nothing kept (%1); measure "
                               "by night or in steady light, or see that the lamps reach the "
                               "sensors")
                    .arg(lost.join(QStringLiteral("; "))));
        return ExitVerify;
    }
    // Kept beside the configuration, the other zones' as they were.
    auto kept = lampsLightsBeside(a.config);
    QMap<QString, LampsLight> all;
    if (auto* zones = std::get_if<QMap<QString, LampsLight>>(&kept))
        all = *zones;
    all.insert(zone->name, measured);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed write
    // leaves the earlier file as it was.
    QSaveFile file(lampsLightPath(a.config));
    if (!file.open(QIODevice::WriteOnly) || file.write(lampsLightsJson(all)) < 0 ||
        !file.commit()) {
        s.error(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        return ExitFailed;
    }
    s.err() << QStringLiteral("kept in %1").arg(file.fileName()) << Qt::endl;
    return ExitOk;
}

} // namespace command
