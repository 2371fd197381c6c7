#include "monitor/mqttpublisher.h"

#include "monitor/hadiscovery.h"

#include <QElapsedTimer>

namespace {

// A broker that has not answered by then is said to be missing; later tries go on.
constexpr int NotYetMs = 3000;
// Readings from before a drop that the broker has not taken back by then are not waited
// for any longer: the rest must not wait behind a broker that keeps quiet about them.
constexpr int ResendWaitMs = 10'000;

QElapsedTimer& readingClock()
{
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}

} // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, QList<int> stations, QObject* parent)
    : QObject(parent), s_(std::move(settings)), topics_(s_), stations_(std::move(stations)),
      connection_(s_), queue_(s_.queueBound)
{
    readingClock();
    connect(&connection_, &MqttConnection::connected, this, &MqttPublisher::connected);
    connect(&connection_, &MqttConnection::refused, this, &MqttPublisher::refused);
    connect(&connection_, &MqttConnection::disconnected, this, &MqttPublisher::disconnected);
    connect(&connection_, &MqttConnection::held, this, &MqttPublisher::held);
    // Home Assistant's birth message: it has started, and may have lost what was
    // announced. A retained one only repeats what the connection's own announcement said.
    connect(&connection_, &MqttConnection::message, this,
            [this](const QByteArray& topic, const QByteArray& payload, bool retained) {
                if (!retained && payload == Online && topic == topics_.homeAssistantStatus() &&
                    ready()) {
                    announceDiscovery();
                    connection_.pump();
                }
                // A command kept by the broker is an old one: a hold is asked now or not.
                if (const auto zone = topics_.zoneOfHoldCommand(topic); zone && !retained)
                    emit holdAsked(*zone, payload);
                // A switch's state kept by the broker is what it last said: it stands so.
                if (listened_.contains(topic))
                    emit heard(topic, payload);
            });
    drainDeadline_.setSingleShot(true);
    connect(&drainDeadline_, &QTimer::timeout, this, &MqttPublisher::closeDrained);
    resendWait_.setSingleShot(true);
    connect(&resendWait_, &QTimer::timeout, this, [this] {
        resending_.clear();
        flush();
        connection_.pump();
    });
}

MqttPublisher::~MqttPublisher() = default;

bool MqttPublisher::start(QString* error)
{
    if (!connection_.start(error))
        return false;
    QTimer::singleShot(NotYetMs, this, [this] {
        if (!everConnected_)
            emit connectionChanged(
                QStringLiteral("mqtt: no connection to %1 yet; readings wait, and it is tried "
                               "again with back-off")
                    .arg(s_.server()));
    });
    return true;
}

MqttPublisher::Counts MqttPublisher::counts() const
{
    return {published_, queue_.queued(), queue_.dropped(), unsent_, heldTimes_};
}

void MqttPublisher::refused(int rc, const QString& why)
{
    // Bad credentials, or none where some are needed.
    if (rc == 4 || rc == 5)
        loginRefused_ = why;
    if (why != lastRefusal_)
        emit connectionChanged(
            QStringLiteral("mqtt: %1 refused the connection: %2; it is tried again with back-off")
                .arg(s_.server(), why));
    lastRefusal_ = why;
}

void MqttPublisher::connected()
{
    loginRefused_.reset();
    lastRefusal_.clear();
    everConnected_ = true;
    emit connectionChanged(QStringLiteral("mqtt: connected to %1").arg(s_.server()));
    if (s_.discoveryPrefix)
        connection_.subscribe(topics_.homeAssistantStatus());
    for (const ZoneAnnouncement& z : zones_)
        connection_.subscribe(topics_.zoneHoldCommand(z.name));
    for (const QByteArray& topic : listened_)
        connection_.subscribe(topic);
    if (predecessorDraining_) {
        connection_.pump();
        return; // announced once the one before has drained
    }
    announce();
    if (!resending_.isEmpty())
        resendWait_.start(ResendWaitMs);
    flush();
    connection_.pump();
}

void MqttPublisher::predecessorDrained()
{
    if (!std::exchange(predecessorDraining_, false))
        return;
    if (connection_.isConnected()) {
        announce();
        flush();
        connection_.pump();
    }
    drainStep();
}

bool MqttPublisher::ready() const
{
    return connection_.isConnected() && !predecessorDraining_ && !drained_;
}

bool MqttPublisher::mayGoOut() const
{
    return ready() && resending_.isEmpty() && !lastWordSaid_;
}

void MqttPublisher::flush()
{
    // What waited goes out in the order it came, after what the library sends again.
    while (mayGoOut() && !queue_.empty())
        if (!send(*queue_.take(), false))
            return;
    drainStep();
}

void MqttPublisher::disconnected(const QString& why)
{
    resendWait_.stop();
    if (s_.qos > 0)
        for (auto it = onTheWay_.cbegin(); it != onTheWay_.cend(); ++it)
            resending_.insert(it.key());
    emit connectionChanged(
        QStringLiteral("mqtt: lost %1 (%2); readings wait, and it is tried again with back-off")
            .arg(s_.server(), why));
}

void MqttPublisher::held(int mid)
{
    if (lastWord_ == mid) {
        lastWord_.reset();
        drainStep();
        return;
    }
    const auto it = onTheWay_.find(mid);
    if (it == onTheWay_.end())
        return; // a status or an announcement
    ++published_;
    if (it.value())
        heldTimes_.add((readingClock().nsecsElapsed() - *it.value()) / 1e6);
    onTheWay_.erase(it);
    if (resending_.remove(mid) && resending_.isEmpty()) {
        flush();
        connection_.pump();
    }
    drainStep();
}

void MqttPublisher::announce()
{
    publishRetained(topics_.busStatus(), Online);
    for (auto it = online_.cbegin(); it != online_.cend(); ++it)
        publishRetained(topics_.stationStatus(it.key()), it.value() ? Online : Offline);
    announceDiscovery();
    for (auto it = light_.cbegin(); it != light_.cend(); ++it)
        publishRetained(topics_.stationLight(it.key()), it.value());
    for (auto it = problems_.cbegin(); it != problems_.cend(); ++it)
        publishRetained(topics_.stationProblem(it.key()), it.value());
    for (auto it = zoneStates_.cbegin(); it != zoneStates_.cend(); ++it)
        publishRetained(topics_.zoneState(it.key()), it.value());
}

void MqttPublisher::setZones(const QList<ZoneAnnouncement>& zones)
{
    const QList<ZoneAnnouncement> before = std::exchange(zones_, zones);
    if (!ready())
        return; // the next connection announces and listens
    for (const ZoneAnnouncement& z : before)
        if (!zones_.contains(z)) {
            for (const DiscoveryMessage& m : zoneDiscoveryMessages(s_, {z}))
                publishRetained(m.topic, QByteArray());
            zoneStates_.remove(z.name);
        }
    for (const ZoneAnnouncement& z : zones_)
        if (!before.contains(z)) {
            connection_.subscribe(topics_.zoneHoldCommand(z.name));
            for (const DiscoveryMessage& m : zoneDiscoveryMessages(s_, {z}))
                publishRetained(m.topic, m.payload);
        }
    connection_.pump();
}

void MqttPublisher::listen(const QByteArray& topic)
{
    if (listened_.contains(topic))
        return;
    listened_ << topic;
    if (connection_.isConnected())
        connection_.subscribe(topic);
    connection_.pump();
}

bool MqttPublisher::command(const QByteArray& topic, const QByteArray& payload)
{
    if (!ready())
        return false;
    const bool sent = connection_.publish(topic, payload, 1, false).has_value();
    connection_.pump();
    return sent;
}

void MqttPublisher::zoneState(const QString& zone, const QByteArray& json)
{
    zoneStates_[zone] = json;
    if (!ready())
        return;
    publishRetained(topics_.zoneState(zone), json);
    connection_.pump();
}

void MqttPublisher::problem(int station, const QByteArray& json)
{
    problems_[station] = json;
    if (!ready())
        return; // the next announcement says it
    publishRetained(topics_.stationProblem(station), json);
    connection_.pump();
}

void MqttPublisher::stationEvent(const QByteArray& json)
{
    publishInOrder(MqttQueue::Message{topics_.events(), json, readingClock().nsecsElapsed(),
                                      std::max(1, s_.qos)});
}

void MqttPublisher::announceDiscovery()
{
    for (const DiscoveryMessage& m : discoveryMessages(s_, stations_, !light_.isEmpty()))
        publishRetained(m.topic, m.payload);
    for (const DiscoveryMessage& m : zoneDiscoveryMessages(s_, zones_))
        publishRetained(m.topic, m.payload);
}

void MqttPublisher::dayLight(int station, const QByteArray& json)
{
    const bool first = light_.isEmpty();
    light_[station] = json;
    if (!ready())
        return; // the next announcement says it
    if (first && s_.discoveryPrefix)
        announceDiscovery();
    publishRetained(topics_.stationLight(station), json);
    connection_.pump();
}

std::optional<int> MqttPublisher::publishRetained(const QByteArray& topic,
                                                  const QByteArray& payload)
{
    return connection_.publish(topic, payload, 1, true);
}

bool MqttPublisher::send(const MqttQueue::Message& m, bool fresh)
{
    const std::optional<int> mid =
        connection_.publish(m.topic, m.payload, m.qos >= 0 ? m.qos : s_.qos, false);
    if (!mid) {
        // The connection went just now: the reading waits for the next one, counted as
        // waiting once.
        queue_.putBack(m, !fresh);
        return false;
    }
    onTheWay_.insert(*mid, fresh ? m.cameAt : std::nullopt);
    return true;
}

void MqttPublisher::reading(int station, const QString& json)
{
    setAnswering(station, true);
    publishInOrder(MqttQueue::Message{topics_.stationState(station), json.toUtf8(),
                                      readingClock().nsecsElapsed()});
}

void MqttPublisher::publishInOrder(const MqttQueue::Message& m)
{
    if (drained_)
        return; // closed: nothing goes out any more
    if (mayGoOut() && queue_.empty()) {
        send(m, true);
        connection_.pump();
        return;
    }
    queue_.push(m);
}

void MqttPublisher::setAnswering(int station, bool online)
{
    const auto it = online_.constFind(station);
    if (it != online_.cend() && it.value() == online)
        return;
    online_[station] = online;
    if (ready()) // else the next announcement says it
        publishRetained(topics_.stationStatus(station), online ? Online : Offline);
}

void MqttPublisher::setStations(const QList<int>& stations)
{
    const QList<int> before = std::exchange(stations_, stations);
    if (!ready() || !s_.discoveryPrefix)
        return; // the next connection announces what is watched then
    for (int station : before)
        if (!stations_.contains(station)) {
            for (const QByteArray& topic : discoveryTopics(s_, station))
                publishRetained(topic, QByteArray());
            light_.remove(station);
            problems_.remove(station);
        }
    QList<int> added;
    for (int station : stations_)
        if (!before.contains(station))
            added << station;
    for (const DiscoveryMessage& m : discoveryMessages(s_, added, !light_.isEmpty()))
        publishRetained(m.topic, m.payload);
    connection_.pump();
}

void MqttPublisher::handOver(MqttPublisher& to, int waitMs)
{
    while (const auto m = queue_.take())
        to.queue_.push(MqttQueue::Message{m->topic, m->payload, std::nullopt, m->qos});
    // What holds now, for the new connection's announcement.
    for (auto it = light_.cbegin(); it != light_.cend(); ++it)
        to.light_.insert(it.key(), it.value());
    for (auto it = problems_.cbegin(); it != problems_.cend(); ++it)
        to.problems_.insert(it.key(), it.value());
    for (auto it = zoneStates_.cbegin(); it != zoneStates_.cend(); ++it)
        to.zoneStates_.insert(it.key(), it.value());
    to.predecessorDraining_ = true;
    connect(this, &MqttPublisher::drained, &to, &MqttPublisher::predecessorDrained);
    // The same broker and topics: the bus stays online there, said by the one after.
    const bool sameStatus =
        to.s_.server() == s_.server() && to.topics_.busStatus() == topics_.busStatus();
    drain(waitMs, sameStatus ? LastWord::LeftToSuccessor : LastWord::Offline);
}

void MqttPublisher::drain(int waitMs, LastWord word)
{
    if (draining_ || drained_)
        return;
    // A short watch may end before its first connection: what waits gets that long.
    draining_ = word;
    drainDeadline_.start(waitMs);
    drainStep();
}

void MqttPublisher::drainStep()
{
    if (!draining_ || drained_ || predecessorDraining_)
        return;
    if (!queue_.empty() || !onTheWay_.isEmpty())
        return; // held() or the connection's coming says when
    if (*draining_ == LastWord::Offline && connection_.isConnected() && !lastWordSaid_) {
        lastWordSaid_ = true;
        lastWord_ = publishRetained(topics_.busStatus(), Offline);
        connection_.pump();
    }
    if (!lastWord_)
        closeDrained();
}

void MqttPublisher::closeDrained()
{
    if (drained_)
        return;
    drainDeadline_.stop();
    resendWait_.stop();
    unsent_ = queue_.size();
    connection_.stop();
    drained_ = true;
    emit drained();
}
