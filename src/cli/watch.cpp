#include "cli/watch.h"

#include "cli/commands.h"
#include "cli/terminal.h"

#include <QFileInfo>

namespace {

constexpr int InterruptCheckMs = 100;
// At the end, what is on its way to the broker gets this long.
constexpr int FinishMs = 2000;

QString counted(qint64 n, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

QString figuresLine(const StationFigures& f)
{
    auto ms = [](const std::optional<double>& v) {
        return v ? QString::number(*v, 'f', 1) : QStringLiteral("-");
    };
    QString line =
        QStringLiteral("%1, %2, %3 no reply, %4 rejected")
            .arg(counted(f.requests, "request", "requests"), counted(f.replies, "reply", "replies"))
            .arg(f.noReply)
            .arg(f.rejected());
    if (f.late > 0)
        line += QStringLiteral(", %1 late").arg(f.late);
    if (f.rejected() > 0)
        line += QStringLiteral(" (%1 %2, %3 %4, %5 %6, %7 %8)")
                    .arg(englishText(ReplyClass::BadCrc))
                    .arg(f.badCrc)
                    .arg(englishText(ReplyClass::Foreign))
                    .arg(f.foreign)
                    .arg(englishText(ReplyClass::TooShort))
                    .arg(f.tooShort)
                    .arg(englishText(ReplyClass::Exception))
                    .arg(f.exception);
    return line + QStringLiteral("; response ms mean %1, p95 %2")
                      .arg(ms(f.times.mean()), ms(f.times.percentile(95)));
}

Watch::Watch(Session& s)
    : s_(s), bus_(s.master()),
      log_(s, !s.args().mqtt.isEmpty() || !s.args().prometheus.isEmpty())
{
    connect(&bus_, &BusScheduler::reading, this, &Watch::take);
    connect(&bus_, &BusScheduler::missed, this, [this](int station, ReplyClass) { miss(station); });
    connect(&bus_, &BusScheduler::roundEnded, this, [this](qint64 round) {
        if (s_.args().rounds > 0 && round >= s_.args().rounds)
            bus_.stop();
    });
    connect(&bus_, &BusScheduler::failed, this, [this](const QString& reason) {
        s_.error(lostText(s_.master().device(), reason));
        exitCode_ = ExitPort;
    });
    connect(&bus_, &BusScheduler::stopped, &loop_, &QEventLoop::quit);
    connect(&interrupt_, &QTimer::timeout, this, [this] {
        if (interrupted())
            bus_.stop();
    });
}

int Watch::run()
{
    if (const auto failed = checkMonitoring())
        return *failed;
    if (const auto failed = s_.open(s_.args().baud))
        return *failed;
    if (const auto failed = log_.open())
        return *failed;
    if (const auto failed = startMonitoring())
        return *failed;
    catchInterrupt();
    BusSettings settings;
    settings.stations = s_.args().stations;
    settings.periodMs = s_.args().intervalMs;
    settings.timeoutMs = s_.args().timeoutMs.value_or(0);
    settings.gapMs = s_.args().gapMs;
    settings.retries = s_.args().retries;
    interrupt_.start(InterruptCheckMs);
    bus_.start(settings);
    if (bus_.isRunning())
        loop_.exec();
    interrupt_.stop();
    if (mqtt_)
        mqtt_->finish(FinishMs);
    summarize();
    if (exitCode_ != ExitOk)
        return exitCode_;
    if (mqtt_ && mqtt_->loginRefused())
        return ExitFailed;
    qint64 replies = 0, requests = 0;
    for (int station : settings.stations) {
        replies += bus_.figures(station).replies;
        requests += bus_.figures(station).requests;
    }
    return replies > 0 || requests == 0 ? ExitOk : ExitNoReply;
}

std::optional<int> Watch::checkMonitoring()
{
    const CliArgs& a = s_.args();
    if (!a.prometheus.isEmpty()) {
        metricsAddress_ = metricsAddress(a.prometheus);
        if (!metricsAddress_) {
            s_.error(
                QStringLiteral("--prometheus takes [ADDR:]PORT, not \"%1\"").arg(a.prometheus));
            return ExitUsage;
        }
    }
    if (a.mqtt.isEmpty())
        return std::nullopt;
    MqttSettings m;
    if (const auto why = setBroker(m, a.mqtt)) {
        s_.error(*why);
        return ExitUsage;
    }
    m.caFile = a.mqttCaFile;
    m.user = a.mqttUser;
    m.password = a.mqttPassword;
    m.prefix = a.mqttPrefix;
    m.id = a.mqttId; // the port's device name when none is given, once it is open
    m.qos = a.mqttQos;
    m.discoveryPrefix = a.haDiscovery;
    m.queueBound = a.mqttQueue;
    if (const auto why = checkTopicLevels(m)) {
        s_.error(*why);
        return ExitUsage;
    }
    mqttSettings_ = m;
    return std::nullopt;
}

std::optional<int> Watch::startMonitoring()
{
    const CliArgs& a = s_.args();
    if (metricsAddress_) {
        metrics_ = std::make_unique<Metrics>(s_.master().device());
        QString why;
        if (!metrics_->serve(*metricsAddress_, &why)) {
            s_.error(why);
            return ExitFailed;
        }
    }
    if (!mqttSettings_)
        return std::nullopt;
    if (mqttSettings_->id.isEmpty())
        mqttSettings_->id = topicName(s_.master().device());
    mqtt_ = std::make_unique<MqttPublisher>(*mqttSettings_, a.stations);
    connect(mqtt_.get(), &MqttPublisher::connectionChanged, this,
            [this](const QString& text) { s_.err() << text << Qt::endl; });
    QString why;
    if (!mqtt_->start(&why)) {
        s_.error(why);
        return ExitFailed;
    }
    return std::nullopt;
}

void Watch::miss(int station)
{
    if (mqtt_)
        mqtt_->setAnswering(station, bus_.figures(station).answering());
    if (metrics_)
        metrics_->figures(station, bus_.figures(station));
}

void Watch::take(const Reading& r, double ms)
{
    if (metrics_) {
        metrics_->reading(r, ms);
        metrics_->figures(r.station, bus_.figures(r.station));
    }
    // Built once for the broker and the terminal alike.
    const QString json = mqtt_ || s_.args().json ? readingJson(r, ms) : QString();
    if (mqtt_)
        mqtt_->reading(r.station, json);
    if (log_.isOpen()) {
        if (!log_.write(r))
            end(ExitFailed);
        if (metrics_)
            metrics_->logLinesLost(log_.linesLost());
        return;
    }
    if (s_.args().json)
        s_.print(json);
    else
        s_.print(QStringLiteral("%1  station %2  illuminance %3 lux  raw %4  %5 ms")
                     .arg(isoTime(r.time))
                     .arg(r.station)
                     .arg(r.lux ? r.lux->text() : QStringLiteral("-"))
                     .arg(r.registers.value(0))
                     .arg(ms, 0, 'f', 1));
}

void Watch::end(int exitCode)
{
    exitCode_ = exitCode;
    bus_.stop();
}

void Watch::summarize()
{
    const QList<int>& stations = s_.args().stations;
    StationFigures all;
    for (int station : stations) {
        const StationFigures& f = bus_.figures(station);
        if (stations.size() > 1)
            s_.err() << QStringLiteral("station %1: ").arg(station) << figuresLine(f) << Qt::endl;
        all.requests += f.requests;
        all.late += f.late;
        all += f;
        all.times.merge(f.times);
    }
    s_.err() << "watch: " << figuresLine(all)
             << QStringLiteral("; timeout %1 ms").arg(bus_.timeoutMs()) << Qt::endl;
    if (all.late > 0)
        s_.err() << QStringLiteral("watch: %1 came after the timeout of %2 ms; the sensors "
                                   "take longer to answer: raise --timeout")
                        .arg(counted(all.late, "reply", "replies"))
                        .arg(bus_.timeoutMs())
                 << Qt::endl;
    if (log_.linesLost() > 0)
        s_.err() << QStringLiteral("log: %1 not written").arg(counted(log_.linesLost(), "line", "lines"))
                 << Qt::endl;
    if (mqtt_) {
        const MqttPublisher::Counts& c = mqtt_->counts();
        const auto p99 = c.held.percentile(99);
        s_.err() << QStringLiteral("mqtt: %1 published, %2 queued, %3 dropped, %4 unsent%5")
                        .arg(c.published)
                        .arg(c.queued)
                        .arg(c.dropped)
                        .arg(c.unsent)
                        .arg(p99 ? QStringLiteral("; held by the broker within %1 ms (p99)")
                                       .arg(*p99, 0, 'f', 1)
                                 : QString())
                 << Qt::endl;
        if (mqtt_->loginRefused())
            s_.err() << QStringLiteral("mqtt: the broker refused the login: %1")
                            .arg(*mqtt_->loginRefused())
                     << Qt::endl;
    }
}

namespace command {

int watch(Session& s)
{
    return Watch(s).run();
}

} // namespace command
