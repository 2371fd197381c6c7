#include "cli/watch.h"

#include "cli/commands.h"
#include "cli/terminal.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

namespace {

constexpr int TickMs = 100;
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
    : s_(s), bus_(s.master()), board_(bus_, s.master()),
      log_(s)
{
    connect(&bus_, &BusScheduler::reading, this, &Watch::take);
    connect(&bus_, &BusScheduler::missed, this, [this](int station, ReplyClass) { miss(station); });
    connect(&bus_, &BusScheduler::roundEnded, this, [this] { notifier_.alive(board_.statusLine()); });
    connect(&bus_, &BusScheduler::failed, this, [this](const QString& reason) {
        s_.error(lostText(s_.master().device(), reason));
        exitCode_ = ExitPort;
    });
    connect(&bus_, &BusScheduler::lineAway, this, &Watch::lineAway);
    connect(&bus_, &BusScheduler::lineBack, this, &Watch::lineBack);
    connect(&bus_, &BusScheduler::lineOpened, this, [this] {
        s_.err() << QStringLiteral("watch: %1 is open").arg(s_.master().device()) << Qt::endl;
        if (metrics_)
            metrics_->lineOpen(true);
    });
    connect(&bus_, &BusScheduler::reopenFailed, this,
            [this](PortError error, const QString& detail, int delayMs) {
                // Said when the cause changes, not at every try.
                static QString last;
                const QString why = englishText(error, s_.master().device(), detail);
                if (why != last)
                    s_.error(QStringLiteral("%1; tried again every %2 s at most")
                                 .arg(why)
                                 .arg(BusScheduler::LastReopenMs / 1000));
                last = why;
                Q_UNUSED(delayMs);
            });
    connect(&bus_, &BusScheduler::stopped, &loop_, &QEventLoop::quit);
    connect(&tick_, &QTimer::timeout, this, &Watch::tick);
}

BusSettings Watch::busSettings(const CliArgs& a) const
{
    BusSettings settings;
    settings.stations = a.stations;
    settings.periodMs = a.intervalMs;
    settings.timeoutMs = a.timeoutMs.value_or(0);
    settings.gapMs = a.gapMs;
    settings.retries = a.retries;
    settings.reopen = true;
    settings.turns = a.rounds;
    return settings;
}

int Watch::run()
{
    if (const auto failed = checkMonitoring(s_.args()))
        return *failed;
    // A DTU dials in when it will: the watch starts without one and takes it then.
    if (const auto failed = s_.open(s_.args().baud, Session::Wait::NotForADtu))
        return *failed;
    if (const auto failed = log_.open())
        return *failed;
    if (const auto failed = startMonitoring())
        return *failed;
    catchInterrupt();
    catchReload();
    tick_.start(TickMs);
    bus_.start(busSettings(s_.args()));
    notifier_.ready(board_.statusLine());
    if (bus_.isRunning())
        loop_.exec();
    notifier_.stopping();
    tick_.stop();
    if (mqtt_)
        mqtt_->finish(FinishMs);
    summarize();
    if (exitCode_ != ExitOk)
        return exitCode_;
    if (mqtt_ && mqtt_->loginRefused())
        return ExitFailed;
    qint64 replies = 0, requests = 0;
    for (int station : bus_.settings().stations) {
        replies += bus_.figures(station).replies;
        requests += bus_.figures(station).requests;
    }
    return replies > 0 || requests == 0 ? ExitOk : ExitNoReply;
}

void Watch::tick()
{
    if (interrupted()) {
        bus_.stop();
        return;
    }
    if (takeReload())
        reload();
    // While the line is away the rounds wait, but the watch is alive and says so.
    if (!bus_.lineIsOpen())
        notifier_.alive(board_.statusLine());
}

std::optional<int> Watch::checkMonitoring(const CliArgs& a)
{
    // Each listener is [ADDR:]PORT, or none when its option is not given.
    const auto address = [this](const QString& option, const QString& given,
                                std::optional<Endpoint>& into) {
        into.reset();
        if (given.isEmpty())
            return true;
        into = parseEndpoint(given, {0, true});
        if (!into)
            s_.error(QStringLiteral("%1 takes [ADDR:]PORT, not \"%2\"").arg(option, given));
        return into.has_value();
    };
    if (!address(QStringLiteral("--serve"), a.serve, serveAddress_) ||
        !address(QStringLiteral("--http"), a.http, httpAddress_))
        return ExitUsage;
    mqttSettings_.reset();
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
    const PortName port = Session::deviceFor(a).port;
    m.id = a.mqttId.isEmpty() ? topicName(port.isNetwork() ? port.endpoint.text() : port.device) : a.mqttId;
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
    if (const auto failed = startServer())
        return failed;
    if (httpAddress_) {
        metrics_ = std::make_unique<Metrics>(s_.master().device());
        if (server_) {
            connect(server_.get(), &BusServer::served, this,
                    [this](BusServer::Outcome o) { metrics_->served(BusServer::key(o)); });
            connect(&bus_, &BusScheduler::servedWaited, this,
                    [this](double ms) { metrics_->servedWait(ms); });
        }
        http_ = std::make_unique<HttpService>(metrics_.get(), board_);
        QString why;
        if (!http_->listen(*httpAddress_, &why)) {
            s_.error(why);
            return ExitFailed;
        }
    }
    return startMqtt();
}

ServeSettings Watch::serveSettings(const CliArgs& a)
{
    ServeSettings settings;
    settings.writes = a.serveWrites == QLatin1String("all")          ? ServedWrites::All
                      : a.serveWrites == QLatin1String("parameters") ? ServedWrites::Parameters
                                                                      : ServedWrites::None;
    settings.cacheMs = a.serveCacheMs;
    settings.maxClients = a.serveClients;
    return settings;
}

std::optional<int> Watch::startServer()
{
    if (!serveAddress_)
        return std::nullopt;
    server_ = std::make_unique<BusServer>(bus_, serveSettings(s_.args()));
    QString why;
    if (!server_->listen(*serveAddress_, &why)) {
        s_.error(QStringLiteral("cannot serve Modbus TCP at %1: %2").arg(serveAddress_->text(), why));
        return ExitFailed;
    }
    connect(server_.get(), &BusServer::served, this, [this](BusServer::Outcome o) { ++servedBy_[o]; });
    connect(&bus_, &BusScheduler::servedWaited, this, [this](double ms) { servedWait_.add(ms); });
    // The owner's log of what others wrote to the sensors.
    connect(server_.get(), &BusServer::wrote, this,
            [this](const QString& client, int station, int reg, int value, const QString& how) {
                s_.err() << QStringLiteral("serve: %1 wrote 0x%2 = %3 to station %4: %5")
                                .arg(client)
                                .arg(reg, 4, 16, QChar(u'0'))
                                .arg(value)
                                .arg(station)
                                .arg(how)
                         << Qt::endl;
            });
    board_.setClients([this] {
        QJsonArray list;
        for (const BusServer::Client& c : server_->clients())
            list << QJsonObject{{"address", c.address},
                                {"requests", c.requests},
                                {"connected_s", c.connectedS}};
        return list;
    });
    return std::nullopt;
}

std::optional<int> Watch::startMqtt()
{
    if (!mqttSettings_) {
        board_.setBroker(QStringLiteral("off"));
        return std::nullopt;
    }
    auto mqtt = std::make_unique<MqttPublisher>(*mqttSettings_, s_.args().stations);
    connect(mqtt.get(), &MqttPublisher::connectionChanged, this, [this](const QString& text) {
        s_.err() << text << Qt::endl;
        board_.setBroker(mqtt_ && mqtt_->isConnected() ? QStringLiteral("connected")
                                                       : QStringLiteral("away"));
    });
    QString why;
    if (!mqtt->start(&why)) {
        s_.error(why);
        return ExitFailed;
    }
    board_.setBroker(QStringLiteral("away"));
    if (mqtt_) { // a reload with other settings: what waited goes with the new connection
        mqtt_->handOver(*mqtt);
        mqtt_->finish(FinishMs);
    }
    mqtt_ = std::move(mqtt);
    return std::nullopt;
}

void Watch::lineAway(const QString& reason)
{
    s_.error(QStringLiteral("%1; every station is away, and the line is opened again after 1, "
                            "2, 4 ... up to %2 s")
                 .arg(lostText(s_.master().device(), reason))
                 .arg(BusScheduler::LastReopenMs / 1000));
    for (int station : bus_.settings().stations) {
        if (mqtt_)
            mqtt_->setAnswering(station, false);
        if (metrics_)
            metrics_->figures(station, bus_.figures(station));
    }
    if (metrics_)
        metrics_->lineOpen(false);
}

void Watch::lineBack()
{
    s_.err() << QStringLiteral("watch: %1 is open again").arg(s_.master().device()) << Qt::endl;
    if (metrics_) {
        metrics_->lineOpen(true);
        metrics_->lineReopened();
    }
}

void Watch::reload()
{
    notifier_.reloading();
    const ParsedArgs parsed = parseArgs(QCoreApplication::arguments());
    auto refuse = [this](const QString& why) {
        s_.error(QStringLiteral("reload refused, the running configuration kept: %1").arg(why));
        notifier_.ready(board_.statusLine());
    };
    if (!parsed.args) {
        refuse(parsed.text.section(QStringLiteral("qh74t20-cli: "), 1)
                   .remove(QStringLiteral(" (see qh74t20-cli --help)")));
        return;
    }
    const CliArgs& a = *parsed.args;
    if (a.http != s_.args().http) {
        refuse(QStringLiteral("the HTTP listener changes only with a restart"));
        return;
    }
    if (a.serve != s_.args().serve) {
        refuse(QStringLiteral("the Modbus TCP server's address changes only with a restart"));
        return;
    }
    const Session::Device device = Session::deviceFor(a);
    if (device.exitCode != ExitOk) {
        refuse(device.why);
        return;
    }
    const std::optional<MqttSettings> runningMqtt = mqttSettings_;
    const CliArgs before = s_.args();
    if (checkMonitoring(a)) {
        mqttSettings_ = runningMqtt;
        refuse(QStringLiteral("see above"));
        return;
    }
    s_.setArgs(a);
    if (a.csv != before.csv || a.csvDir != before.csvDir || a.csvKeepDays != before.csvKeepDays) {
        if (log_.open())
            s_.error(QStringLiteral("the log is left off until the next reload"));
    }
    for (int station : before.stations)
        if (!a.stations.contains(station) && metrics_)
            metrics_->forget(station);
    // What the site's other masters may do through the watch is the owner's to change.
    if (server_)
        server_->setSettings(serveSettings(a));
    bus_.change(busSettings(a));
    bus_.moveTo(device.name(), a.baud);
    const bool sameBroker = mqttSettings_ && runningMqtt && mqtt_ &&
                            mqttSettings_->server() == runningMqtt->server() &&
                            mqttSettings_->user == runningMqtt->user &&
                            mqttSettings_->password == runningMqtt->password &&
                            mqttSettings_->caFile == runningMqtt->caFile &&
                            mqttSettings_->prefix == runningMqtt->prefix &&
                            mqttSettings_->id == runningMqtt->id &&
                            mqttSettings_->qos == runningMqtt->qos &&
                            mqttSettings_->discoveryPrefix == runningMqtt->discoveryPrefix &&
                            mqttSettings_->queueBound == runningMqtt->queueBound;
    if (sameBroker) {
        mqtt_->setStations(a.stations);
    } else if (mqttSettings_) {
        if (startMqtt())
            s_.error(QStringLiteral("MQTT is left off until the next reload"));
    } else if (mqtt_) {
        mqtt_->finish(FinishMs);
        mqtt_.reset();
        board_.setBroker(QStringLiteral("off"));
    }
    s_.err() << QStringLiteral("watch: configuration read again: %1").arg(board_.statusLine())
             << Qt::endl;
    notifier_.ready(board_.statusLine());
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
    const QList<int>& stations = bus_.settings().stations;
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
        s_.err() << QStringLiteral("log: %1 not written")
                        .arg(counted(log_.linesLost(), "line", "lines"))
                 << Qt::endl;
    if (server_) {
        using O = BusServer::Outcome;
        qint64 all = 0;
        for (const qint64 n : std::as_const(servedBy_))
            all += n;
        const auto p99 = servedWait_.percentile(99);
        s_.err() << QStringLiteral("serve: %1 answered: %2 from the line, %3 from the cache, %4 "
                                   "exceptions, %5 no reply, %6 line away, %7 busy, %8 refused%9")
                        .arg(counted(all, "request", "requests"))
                        .arg(servedBy_.value(O::Reply))
                        .arg(servedBy_.value(O::Cached))
                        .arg(servedBy_.value(O::Exception))
                        .arg(servedBy_.value(O::NoReply))
                        .arg(servedBy_.value(O::LineAway))
                        .arg(servedBy_.value(O::Busy))
                        .arg(servedBy_.value(O::Refused))
                        .arg(p99 ? QStringLiteral("; waited for the line within %1 ms (p99)")
                                       .arg(*p99, 0, 'f', 1)
                                 : QString())
                 << Qt::endl;
    }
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
