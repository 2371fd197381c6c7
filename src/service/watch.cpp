/*
 * Runs a watch from its start to its summary on one Qt event loop. Signals from the bus bring
 * readings, missed replies and a lost line, and the handlers here pass them to the record, the
 * zones, the broker, the log and the terminal. The start and a reload share apply(), which on a
 * reload compares the new configuration with the old. Once the bus has stopped, the loop is
 * entered again to let the outputs drain, and only then is the summary written.
 */
#include "service/watch.h"

#include "service/exitcode.h"
#include "service/summary.h"

#include "monitor/lightdocuments.h"
#include "sensor/registers.h"
#include "text/jsonline.h"

#include <QDateTime>
#include <QJsonDocument>
#include <cmath>

namespace {

// How often tick() looks for a signal, so Ctrl-C or a reload may wait this long to be seen.
constexpr int TickMs = 100;
// At the end, what is on its way to the broker gets this long.
constexpr int FinishMs = 2000;
// The zones' states go to the broker on each of their events and this often besides.
constexpr int ZoneStatesMs = 10'000;

} // namespace

// Wires up the parts that last as long as the watch; a reload does not connect them again. The
// server, the publisher and the zones come and go with the configuration and are connected where
// they are made.
Watch::Watch(WatchHost& s, WatchConfig config)
    : s_(s), config_(std::move(config)), bus_(s.master()), board_(bus_, s.master()), log_(s),
      record_(s), judge_(bus_)
{
    connect(&record_, &WatchRecord::flushed, this, &Watch::publishLight);
    connect(&judge_, &WatchJudge::happened, this, &Watch::tell);
    connect(&judge_, &WatchJudge::happened, &board_, &BusBoard::touch);
    connect(&record_, &WatchRecord::flushed, &board_, &BusBoard::touch);
    connect(&judge_, &WatchJudge::said, this,
            [this](const QString& line) { s_.err() << line << Qt::endl; });
    connect(&bus_, &BusScheduler::reading, this, &Watch::pass);
    // Whether the station still counts as answering is asked of its figures; the miss itself does
    // not settle it.
    connect(&bus_, &BusScheduler::missed, this, [this](int station) {
        if (mqtt_)
            mqtt_->setAnswering(station, bus_.figures(station).answering());
    });
    connect(&bus_, &BusScheduler::roundEnded, this,
            [this] { notifier_.alive(board_.statusLine()); });
    // Only the message and the exit code are set here. The loop is left on the bus's stopped
    // signal, or not entered if the bus is not running after start().
    connect(&bus_, &BusScheduler::failed, this, [this](const QString& reason) {
        s_.error(lostText(s_.master().device(), reason));
        exitCode_ = ExitPort;
    });
    connect(&bus_, &BusScheduler::lineAway, this, &Watch::lineAway);
    connect(&bus_, &BusScheduler::lineBack, this, [this] {
        s_.err() << QStringLiteral("watch: %1 is open again").arg(s_.master().device()) << Qt::endl;
    });
    connect(&bus_, &BusScheduler::lineOpened, this, [this] {
        s_.err() << QStringLiteral("watch: %1 is open").arg(s_.master().device()) << Qt::endl;
    });
    connect(&bus_, &BusScheduler::reopenFailed, this,
            [this](PortError error, const QString& detail) {
                const QString why = englishText(error, s_.master().device(), detail);
                // A reason is said once while it stays the same: three failures in a row for a
                // busy port give one line, and a different reason is said at once.
                if (why != std::exchange(lastReopenWhy_, why))
                    s_.error(QStringLiteral("%1; tried again every %2 s at most")
                                 .arg(why)
                                 .arg(BusScheduler::LastReopenMs / 1000));
            });
    connect(&bus_, &BusScheduler::stopped, &loop_, &QEventLoop::quit);
    connect(&tick_, &QTimer::timeout, this, &Watch::tick);
    connect(&zoneStates_, &QTimer::timeout, this, &Watch::publishZones);
    connect(&zoneTicks_, &QTimer::timeout, this, [this] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const auto& zone : zones_)
            zone->tick(now);
    });
}

int Watch::run()
{
    // Without an earlier configuration apply() takes this as the start, and a code from it ends
    // the run before a timer or the bus is started.
    if (const auto failed = apply(nullptr, config_))
        return *failed;
    s_.catchSignals();
    tick_.start(TickMs);
    zoneStates_.start(ZoneStatesMs);
    zoneTicks_.start(ZoneRunner::TickMs);
    bus_.start(config_.bus);
    notifier_.ready(board_.statusLine());
    // A quit() given before exec() is lost. If the bus stopped within start(), entering the loop
    // would wait for a signal that has already gone by.
    if (bus_.isRunning())
        loop_.exec();
    notifier_.stopping();
    tick_.stop();
    // The last minutes, before the broker's last word, so that they go with it.
    for (const auto& zone : zones_)
        zone->flush();
    record_.flush();
    drainOutputs();
    // After the drain, so that what was delivered in those last seconds is in the counts.
    summarize();
    // The first cause found decides: a code set while running, then a refused login even if the
    // sensors answered well, then a lack of replies.
    if (exitCode_ != ExitOk)
        return exitCode_;
    if (mqtt_ && mqtt_->loginRefused())
        return ExitFailed;
    qint64 replies = 0, requests = 0;
    for (int station : bus_.settings().stations) {
        replies += bus_.figures(station).replies;
        requests += bus_.figures(station).requests;
    }
    // 40 requests without one reply end in ExitNoReply, but a watch stopped before its first
    // request, 0 of 0, ends well.
    return replies > 0 || requests == 0 ? ExitOk : ExitNoReply;
}

void Watch::tick()
{
    // An interrupt goes before a reload asked for in the same tick. Stopping the bus is enough to
    // end the watch, as its stopped signal quits the loop.
    if (s_.interrupted()) {
        bus_.stop();
        return;
    }
    if (s_.takeReload())
        reload();
    // While the line is away the rounds wait, but the watch is alive and says so.
    if (!bus_.lineIsOpen())
        notifier_.alive(board_.statusLine());
}

// Called only at the start. Like the other start functions it returns nothing when all went well
// or the part is not configured, and otherwise the exit code.
std::optional<int> Watch::startServer(const WatchConfig& config)
{
    if (!config.serve)
        return std::nullopt;
    server_ = std::make_unique<BusServer>(bus_, config.served);
    QString why;
    if (!server_->listen(*config.serve, &why)) {
        s_.error(
            QStringLiteral("cannot serve Modbus TCP at %1: %2").arg(config.serve->text(), why));
        return ExitFailed;
    }
    board_.setServer(server_.get());
    // The owner's log of what others wrote to the sensors.
    connect(server_.get(), &BusServer::wrote, this,
            [this](const QString& client, int station, int reg, int value, const QString& how) {
                // The register is written as four hex digits filled up with zeros: register 10
                // reads 0x000a.
                s_.err() << QStringLiteral("serve: %1 wrote 0x%2 = %3 to station %4: %5")
                                .arg(client)
                                .arg(reg, 4, 16, QChar(u'0'))
                                .arg(value)
                                .arg(station)
                                .arg(how)
                         << Qt::endl;
            });
    return std::nullopt;
}

std::optional<int> Watch::startHttp(const WatchConfig& config)
{
    if (!config.http)
        return std::nullopt;
    // The lost lines are given as a function, so the metrics can ask for the count of the moment.
    metrics_ = std::make_unique<Metrics>(board_, [this] { return log_.linesLost(); });
    http_ = std::make_unique<HttpService>(*metrics_, board_);
    QString why;
    if (!http_->listen(*config.http, &why)) {
        s_.error(why);
        return ExitFailed;
    }
    return std::nullopt;
}

std::optional<int> Watch::startMqtt(const MqttSettings& settings, const QList<int>& stations)
{
    // Held locally until it has started, so that a failure on a reload leaves the running
    // publisher in its place.
    auto mqtt = std::make_unique<MqttPublisher>(settings, stations);
    connect(mqtt.get(), &MqttPublisher::connectionChanged, this, [this](const QString& text) {
        s_.err() << text << Qt::endl;
        // Asks the present publisher, not the one that spoke. A replaced one that closes while it
        // drains does not make the board say the broker is away when the new one is connected.
        board_.setBroker(mqtt_ && mqtt_->isConnected() ? BrokerState::Connected
                                                       : BrokerState::Away);
    });
    QString why;
    if (!mqtt->start(&why)) {
        s_.error(why);
        return ExitFailed;
    }
    board_.setBroker(BrokerState::Away);
    connect(mqtt.get(), &MqttPublisher::holdAsked, this, &Watch::holdHeard);
    if (mqtt_) { // a reload with other settings: what waited goes with the new connection
        // Needs both publishers, so it comes before the old one is moved into draining_. That move
        // leaves mqtt_ empty for the new one.
        mqtt_->handOver(*mqtt, FinishMs);
        letDrain(std::move(mqtt_), std::nullopt);
    }
    mqtt_ = std::move(mqtt);
    // The zones' broker holds a plain pointer, so it must be set again with each change of
    // publisher.
    zoneBroker_.setPublisher(mqtt_.get());
    return std::nullopt;
}

void Watch::stopMqtt()
{
    if (!mqtt_)
        return;
    // The zones must let go first: the publisher is destroyed once it has drained, and their
    // pointer would outlive it.
    zoneBroker_.setPublisher(nullptr);
    letDrain(std::move(mqtt_), MqttPublisher::LastWord::Offline);
    board_.setBroker(BrokerState::Off);
}

// Takes over a publisher that is no longer the current one and keeps it alive in draining_ until
// it has sent what it had. The plain pointer stays good after the move, because only the ownership
// changes hands.
void Watch::letDrain(std::unique_ptr<MqttPublisher> publisher,
                     std::optional<MqttPublisher::LastWord> word)
{
    MqttPublisher* p = publisher.get();
    draining_.push_back(std::move(publisher));
    // Not from within its own signal: it goes once the loop is back.
    auto forget = [this, p] {
        QTimer::singleShot(0, this, [this, p] {
            std::erase_if(draining_, [p](const auto& d) { return d.get() == p; });
        });
    };
    if (word) // else handOver() began it
        p->drain(FinishMs, *word);
    // Checked after drain(), which may finish at once. A drained signal sent before the connect
    // below would be missed, and the publisher would stay in the list.
    if (p->isDrained()) // at once, with nothing on its way
        forget();
    else
        connect(p, &MqttPublisher::drained, this, forget);
}

// Waits for the judge and every publisher by counting them up as they are asked and down as they
// finish. With the judge and one publisher the count is 2, and the second drained signal quits the
// loop.
void Watch::drainOutputs()
{
    auto done = [this] {
        if (--drainsLeft_ == 0)
            loop_.quit();
    };
    ++drainsLeft_;
    // Connected and counted before drain() is called, so a judge with nothing to send may answer
    // from within it. The count is then back at 0, and the quit() does nothing as the loop is not
    // running.
    connect(&judge_, &WatchJudge::drained, this, done);
    judge_.drain(FinishMs);
    // Publishers that a reload left draining are waited for along with the present one.
    for (MqttPublisher* p : [this] {
             std::vector<MqttPublisher*> all;
             for (const auto& d : draining_)
                 all.push_back(d.get());
             if (mqtt_)
                 all.push_back(mqtt_.get());
             return all;
         }()) {
        // The count falls only on a drained signal, so one that has already finished must not be
        // counted.
        if (p->isDrained())
            continue;
        ++drainsLeft_;
        connect(p, &MqttPublisher::drained, this, done);
        p->drain(FinishMs);
    }
    // The loop again, not one inside it: the bus has stopped, so only what drains runs.
    if (drainsLeft_ > 0)
        loop_.exec();
}

void Watch::lineAway(const QString& reason)
{
    s_.error(
        QStringLiteral(
            "%1; every station is away, and the line is opened again after 1, 2, 4 ... up to %2 s")
            .arg(lostText(s_.master().device(), reason))
            .arg(BusScheduler::LastReopenMs / 1000));
    // All stations are marked at once, without waiting for each to miss a reply.
    if (mqtt_)
        for (int station : bus_.settings().stations)
            mqtt_->setAnswering(station, false);
    for (const auto& zone : zones_)
        zone->lineAway();
}

// Brings the running parts to the configuration `to`; `from` is null at the start. The order
// matters: the zones need the record, and the zones' announcement needs the publisher. On a reload
// it returns nothing whatever fails, since each failure is said here and the watch goes on.
std::optional<int> Watch::apply(const WatchConfig* from, const WatchConfig& to)
{
    const bool starting = !from;
    // A part that cannot start ends a watch that is starting; on a reload it is said, and
    // that part left as it can be until the next.
    auto failed = [starting](std::optional<int> code) { return starting && code; };
    if (starting) {
        if (const auto code = s_.openLine(to); failed(code))
            return code;
    } else {
        bus_.change(to.bus);
        bus_.moveTo(to.port.fullName(), to.baud);
    }
    if (starting || to.log != from->log)
        if (const auto code = log_.open(to.log)) {
            if (failed(code))
                return code;
            s_.error(QStringLiteral("the log is left off until the next reload"));
        }
    // What the record held so far is written before anything of it changes.
    record_.flush();
    if (const auto why = record_.change(to.history, to.bus.stations)) {
        if (starting) {
            s_.error(*why);
            return ExitFailed;
        }
        s_.error(
            QStringLiteral("%1; the light record is left off until the next reload").arg(*why));
    }
    // Handed over again after every change, also when the change failed and the record is off.
    board_.setRecord(record_.record(), record_.reader());
    // Zones whose settings and history are unchanged keep their runners, and what those hold in
    // memory, through a reload.
    if (starting || to.zones != from->zones || to.history != from->history)
        runZones(to);
    judge_.setSettings(to.judge, to.webhooks);
    board_.setJudge(&judge_.judge(), judge_.webhooks());
    // The listeners change only with a restart (a reload refuses to change them); what
    // the site's other masters may do through the watch is the owner's to change.
    if (starting) {
        if (const auto code = startServer(to))
            return code;
        if (const auto code = startHttp(to))
            return code;
    } else if (server_) {
        server_->setSettings(to.served);
    }
    // Given on each reload too, so a new token holds although the listener itself stays as it was.
    if (http_)
        http_->setHolds(to.apiToken, [this](const QString& zone, const HoldRequest& r) {
            return holdAsked(zone, r);
        });
    // At the start there is nothing to compare with, so any settings will do. On a reload every
    // difference means a new connection, or none if the settings are gone; otherwise only the
    // station list is passed on.
    if (starting ? bool(to.mqtt) : to.mqtt != from->mqtt) {
        if (!to.mqtt)
            stopMqtt();
        else if (const auto code = startMqtt(*to.mqtt, to.bus.stations)) {
            if (failed(code))
                return code;
            s_.error(QStringLiteral("MQTT is left as it was until the next reload"));
        }
    } else if (mqtt_) {
        mqtt_->setStations(to.bus.stations);
    }
    // runZones() announced to the publisher of that moment: none at the start, and perhaps one
    // replaced since. So the zones are announced once more to the one that stays.
    announceZones();
    // On a reload `from` points at config_ itself, so this must come after the last comparison.
    // The calls below read the new station list from it.
    config_ = to;
    if (starting)
        publishLight(); // today so far, as the record held it
    publishProblems();  // a station added is said to be well, or not
    return std::nullopt;
}

namespace {

// What a reload may not change: the listeners, bound once.
std::optional<ReloadRefusal> restartOnly(const WatchConfig& from, const WatchConfig& to)
{
    if (to.http != from.http)
        return ReloadRefusal{ReloadRefusal::Kind::NeedsRestart,
                             QStringLiteral("the HTTP listener changes only with a restart")};
    if (to.serve != from.serve)
        return ReloadRefusal{
            ReloadRefusal::Kind::NeedsRestart,
            QStringLiteral("the Modbus TCP server's address changes only with a restart")};
    return std::nullopt;
}

} // namespace

void Watch::reload()
{
    notifier_.reloading();
    auto next = s_.reread();
    // Settled before anything is changed, so a refusal is whole: a new station in the same
    // configuration as a changed HTTP address is not taken either.
    std::optional<ReloadRefusal> refused;
    if (auto* r = std::get_if<ReloadRefusal>(&next))
        refused = *r;
    else
        refused = restartOnly(config_, std::get<WatchConfig>(next));
    if (refused) {
        s_.error(
            QStringLiteral("reload refused, the running configuration kept: %1").arg(refused->why));
        // Both ways out follow reloading() with ready(), so a refused reload does not leave the
        // watch announced as reloading.
        notifier_.ready(board_.statusLine());
        return;
    }
    s_.reloaded();
    // The result needs no look: with an earlier configuration apply() has said what failed and
    // returns nothing.
    apply(&config_, std::get<WatchConfig>(next));
    s_.err() << QStringLiteral("watch: configuration read again: %1").arg(board_.statusLine())
             << Qt::endl;
    notifier_.ready(board_.statusLine());
}

void Watch::publishLight()
{
    const LightRecord* record = record_.record();
    // The light comes from the record, so while a reload has left that off nothing is published.
    if (!mqtt_ || !record)
        return;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int station : config_.bus.stations)
        mqtt_->dayLight(station, lightDocument(record->light(station, now)).utf8());
}

void Watch::tell(const StationEvent& e, const QString& id, const QString& json)
{
    s_.err() << QStringLiteral("watch: ") << eventLine(e, id) << Qt::endl;
    record_.stationEvent(e, id);
    if (mqtt_) {
        mqtt_->stationEvent(json.toUtf8());
        // The event tells of the change; this gives the station's problems as they now stand.
        mqtt_->problem(e.station, judge_.problemJson(e.station));
    }
    // With a log open nothing goes to standard output, the same rule as for readings in pass().
    if (config_.json && !log_.isOpen())
        s_.print(json);
}

void Watch::runZones(const WatchConfig& config)
{
    // The board's function reads zones_, so it is taken away while the list is rebuilt. It stays
    // away if there is no record to run zones with.
    board_.setZones({});
    // Clearing the list destroys the runners, so what they still hold must be written first.
    for (const auto& zone : zones_)
        zone->flush();
    zones_.clear();
    if (!record_.record())
        return; // a zone runs only with its memory: the record said why it is off
    const DayClock clock = config.history ? config.history->light.clock : DayClock();
    for (const ZoneSettings& z : config.zones) {
        // Said as an error only: the zone runs all the same, without a figure for its lamps'
        // light.
        if (z.lamps && z.hasLampRule() && !config.lampsLights.contains(z.name))
            s_.error(zoneUnmeasuredWords(z));
        // The runner gets believed() as a function, so it can ask about a station at the moment it
        // needs its light.
        zones_.push_back(std::make_unique<ZoneRunner>(
            z,
            config.lampsLights.contains(z.name) ? std::optional(config.lampsLights.value(z.name))
                                                : std::nullopt,
            bus_, zoneBroker_, record_, clock, [this](int station) { return believed(station); }));
        connect(zones_.back().get(), &ZoneRunner::happened, this, &Watch::tellZone);
    }
    board_.setZones([this] { return zoneViews(); });
    announceZones();
}

void Watch::announceZones()
{
    if (!mqtt_)
        return;
    QList<ZoneAnnouncement> zones;
    // With no zones the publisher is still given the empty list; only publishZones() stops at
    // that.
    for (const auto& zone : zones_)
        zones << ZoneAnnouncement{zone->settings().name, bool(zone->settings().lamps),
                                  bool(zone->settings().shade), zone->settings().hasLightSum()};
    mqtt_->setZones(zones);
    publishZones();
}

void Watch::publishZones()
{
    if (!mqtt_ || zones_.empty())
        return;
    // The day is the one the record's clock counts, so it agrees with the light sums beside it. It
    // need not be the calendar day, and a default clock stands in while the record is off.
    const QDate day = (record_.record() ? record_.record()->settings().clock : DayClock())
                          .dayOf(QDateTime::currentSecsSinceEpoch())
                          .date;
    for (const ZoneView& v : zoneViews())
        mqtt_->zoneState(v.name, zoneDocument(v, day).utf8());
}

void Watch::holdHeard(const QString& name, const QByteArray& word)
{
    // Stays empty for the first of the hold words, which asks for neither on nor off. A word that
    // is none of the three is refused, quoted up to 32 bytes.
    std::optional<bool> to;
    if (word == HoldWords[1])
        to = true;
    else if (word == HoldWords[2])
        to = false;
    else if (word != HoldWords[0]) {
        s_.error(QStringLiteral("zone %1: a hold asked on the broker is %2, %3 or %4, not \"%5\"")
                     .arg(name, QString::fromUtf8(HoldWords[0]), QString::fromUtf8(HoldWords[1]),
                          QString::fromUtf8(HoldWords[2]), QString::fromUtf8(word.left(32))));
        return;
    }
    // A name that no zone has is passed over in silence, where the HTTP side answers "not found".
    for (const auto& zone : zones_)
        if (zone->settings().name == name) {
            // A hold from the broker is for the lamps and has no duration; one from the API brings
            // both with it.
            if (const auto refused =
                    zone->hold(ZoneOutput::Lamps, to, std::nullopt, QStringLiteral("mqtt")))
                s_.error(QStringLiteral("zone %1: the hold asked on the broker is refused: %2")
                             .arg(name, *refused));
            publishZones(); // the select shows what holds, asked or refused
            return;
        }
}

QList<ZoneView> Watch::zoneViews() const
{
    QList<ZoneView> views;
    const LightRecord* record = record_.record();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const auto& zone : zones_) {
        ZoneView v = zone->view();
        // The zone's light sum: the mean of its stations' days so far, and of their targets;
        // none while a reload left the record off.
        if (record && !v.dliSun) {
            double dli = 0, target = 0;
            int targets = 0;
            const QList<int>& stations = zone->settings().stations;
            for (int station : stations) {
                const StationLight light = record->light(station, now);
                dli += light.soFar.dli;
                // Stations without a target are left out of the targets' mean but not of the
                // light's. Light sums of 10 and 14 with one target of 15 give 12 of 15, not 12 of
                // 7.5.
                if (light.soFar.target) {
                    target += *light.soFar.target;
                    ++targets;
                }
            }
            v.dli = dli / stations.size();
            if (targets > 0)
                v.dliTarget = target / targets;
        }
        views << v;
    }
    return views;
}

// Answers an API hold with the zone's state as it stands after the hold, "conflict" with the
// reason when the zone refuses, or "not found" when no zone has the name.
HttpService::Answer Watch::holdAsked(const QString& name, const HoldRequest& r)
{
    using Status = QHttpServerResponder::StatusCode;
    const auto answer = [](const JsonLine& json, Status status) {
        return HttpService::Answer{"application/json", json.utf8(), status};
    };
    for (const auto& zone : zones_) {
        if (zone->settings().name != name)
            continue;
        if (const auto refused = zone->hold(r.what, r.to, r.forS, QStringLiteral("api")))
            return answer(JsonLine().add("error", *refused), Status::Conflict);
        const QDate day = (record_.record() ? record_.record()->settings().clock : DayClock())
                              .dayOf(QDateTime::currentSecsSinceEpoch())
                              .date;
        // The views are taken afresh after the hold, so the answer already shows it.
        for (const ZoneView& v : zoneViews())
            if (v.name == name)
                return answer(zoneDocument(v, day), Status::Ok);
    }
    return answer(JsonLine().add("error", QStringLiteral("no zone \"%1\"").arg(name)),
                  Status::NotFound);
}

// Tells whether a zone may go by this station's light: it must be on the bus's list, be answering
// and have no fault.
bool Watch::believed(int station) const
{
    if (!bus_.settings().stations.contains(station) || !bus_.figures(station).answering())
        return false;
    const StationJudge* judged = judge_.judge().station(station);
    // Without a judge for the station there is no fault to hold against it, and its answering is
    // enough.
    if (!judged)
        return true;
    for (const StationJudge::Problem& p : judged->problems())
        if (p.to == StationEvent::To::Fault)
            return false;
    return true;
}

void Watch::tellZone(const ZoneEvent& e)
{
    s_.err() << QStringLiteral("watch: ") << zoneEventLine(e) << Qt::endl;
    const QString json = zoneEventJson(e).text();
    record_.zoneEvent(e);
    // Station events come from the judge, but a zone's event is made here and has to be handed to
    // it for posting.
    judge_.post(zoneEventMessage(e), json);
    if (mqtt_) {
        mqtt_->stationEvent(json.toUtf8());
        // At once, so that the broker need not wait up to 10 s for the timer to bring the new
        // state.
        publishZones();
    }
    if (config_.json && !log_.isOpen())
        s_.print(json);
}

void Watch::publishProblems()
{
    if (mqtt_)
        for (int station : config_.bus.stations)
            mqtt_->problem(station, judge_.problemJson(station));
}

// Takes each reading to everyone who wants it. The record, the zones and the broker get it whether
// or not a log is open; the terminal gets it only without one.
void Watch::pass(const Reading& r, double ms)
{
    // The display's maximum is compared with the first register, which is register 0 only if the
    // reading starts there. The test for empty must come first, as first() needs an element.
    record_.reading(r, r.start == 0 && !r.registers.isEmpty() &&
                           atDisplayMaximum(r.registers.first(), bus_.displayMaxOf(r.station)));
    // A reading without an illuminance is passed on too, as an empty value, so the zones learn of
    // it.
    for (const auto& zone : zones_)
        zone->light(r.station, QDateTime::currentMSecsSinceEpoch(),
                    r.lux ? std::optional(r.lux->value()) : std::nullopt);
    // Built once for the broker and the terminal alike.
    QString json;
    if (mqtt_ || config_.json)
        json = board_.documentOf(r.station, &r, ms).line().text();
    if (mqtt_)
        mqtt_->reading(r.station, json);
    if (log_.isOpen()) {
        if (!log_.write(r)) {
            // A log that cannot be written ends the watch, and the code set here goes before the
            // judgement on replies in run().
            exitCode_ = ExitFailed;
            bus_.stop();
        }
        return;
    }
    // In the plain line a missing illuminance and a time that is not finite show as a dash, while
    // a reading without registers shows raw 0.
    if (config_.json)
        s_.print(json);
    else
        s_.print(QStringLiteral("%1  station %2  illuminance %3 lux  raw %4  %5 ms")
                     .arg(isoTime(r.time))
                     .arg(r.station)
                     .arg(r.lux ? r.lux->text() : QStringLiteral("-"))
                     .arg(r.registers.value(0))
                     .arg(std::isfinite(ms) ? QString::number(ms, 'f', 1) : QStringLiteral("-")));
}

QString Watch::stateText(int station, bool lineAway) const
{
    // Whether the line is away is passed in, so all stations in a summary are worded for the same
    // moment.
    const StationState state = board_.stateOf(station);
    QString text = stateEnglishText(state, bus_.figures(station).lastHow, lineAway);
    const auto since = board_.stateSinceMs(station);
    // A station that answers, or has never answered, is worded without a time; for the others the
    // time tells how long the state has lasted.
    if (since && state != StationState::Answering && state != StationState::Never)
        text += QStringLiteral(" since %1").arg(isoTime(QDateTime::fromMSecsSinceEpoch(*since)));
    return text;
}

void Watch::summarize()
{
    SummaryFacts facts;
    const bool lineAway = !bus_.lineIsOpen();
    for (int station : bus_.settings().stations) {
        const StationFigures& f = bus_.figures(station);
        facts.stations << SummaryFacts::Station{station, &f, stateText(station, lineAway)};
    }
    facts.timeoutMs = bus_.timeoutMs();
    facts.logLinesLost = log_.linesLost();
    if (server_) {
        SummaryFacts::Served served;
        // Every outcome is listed, those with a count of 0 too.
        for (BusServer::Outcome o : BusServer::Outcomes)
            served.by << std::pair{o, server_->count(o)};
        served.waitP99Ms = server_->waited().percentile(99);
        facts.served = served;
    }
    // These are the present publisher's counts. If a reload took the broker away, the summary has
    // no such line.
    if (mqtt_) {
        const MqttPublisher::Counts& c = mqtt_->counts();
        facts.mqtt = SummaryFacts::Mqtt{
            c.published,          c.queued, c.dropped, c.unsent, c.held.percentile(99),
            mqtt_->loginRefused()};
    }
    facts.events = judge_.summaryFacts(bus_.settings().stations);
    for (const QString& line : summaryLines(facts))
        s_.err() << line << Qt::endl;
}
