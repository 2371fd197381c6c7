#include "monitor/mqttpublisher.h"

#include "monitor/hadiscovery.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <cstring>
#include <mosquitto.h>
#include <mutex>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr unsigned FirstRetrySeconds = 1;
constexpr unsigned LastRetrySeconds = 30;
// A broker that has not answered by then is said to be missing; later tries go on.
constexpr int NotYetMs = 3000;
// Readings from before a drop that the broker has not taken back by then are not waited
// for any longer: the rest must not wait behind a broker that keeps quiet about them.
constexpr int ResendWaitMs = 10'000;
// A wake of the thread for each acknowledgement would be one more per reading: the
// line's own timers wake it within a few milliseconds of a reading anyway, and the
// acknowledgement is taken in then. Only when none does by this time is it waited for.
constexpr int AckWaitMs = 8;

QElapsedTimer& readingClock()
{
    static QElapsedTimer c = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return c;
}

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

} // namespace

MqttPublisher::MqttPublisher(MqttSettings settings, QList<int> stations, QObject* parent)
    : QObject(parent), s_(std::move(settings)), stations_(std::move(stations)),
      retryDelayS_(FirstRetrySeconds)
{
    readingClock();
    keepAlive_.setInterval(1000);
    connect(&keepAlive_, &QTimer::timeout, this, [this] { afterLibraryCall(mosquitto_loop_misc(mosq_)); });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttPublisher::tryConnect);
    resendWait_.setSingleShot(true);
    connect(&resendWait_, &QTimer::timeout, this, [this] {
        resending_.clear();
        flush();
        afterLibraryCall();
    });
    ackDeadline_.setSingleShot(true);
    connect(&ackDeadline_, &QTimer::timeout, this, [this] {
        ackLate_ = true;
        takeAcknowledgements();
    });
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::awake, this, &MqttPublisher::takeAcknowledgements);
}

void MqttPublisher::takeAcknowledgements()
{
    if (readable_ && !readable_->isEnabled())
        afterLibraryCall(mosquitto_loop_read(mosq_, 1));
}

MqttPublisher::~MqttPublisher()
{
    if (connector_.joinable())
        connector_.join();
    if (!mosq_)
        return;
    mosquitto_disconnect(mosq_);
    mosquitto_destroy(mosq_);
}

bool MqttPublisher::start(QString* error)
{
    initLibrary();
    const QByteArray clientId =
        QStringLiteral("qh74t20-%1-%2").arg(s_.id).arg(QCoreApplication::applicationPid()).toUtf8();
    mosq_ = mosquitto_new(clientId.constData(), true, this);
    if (!mosq_) {
        *error = QStringLiteral("cannot make an MQTT client");
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttPublisher::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttPublisher::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttPublisher::onPublish);
    mosquitto_message_callback_set(mosq_, &MqttPublisher::onMessage);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    // Set before connecting: the broker says it for us when we vanish.
    const QByteArray status = s_.topic(QStringLiteral("status"));
    mosquitto_will_set(mosq_, status.constData(), int(std::strlen(Offline)), Offline, 1, true);
    if (!s_.user.isEmpty() || !s_.password.isEmpty()) {
        const QByteArray user = s_.user.toUtf8();
        const QByteArray password = s_.password.toUtf8();
        mosquitto_username_pw_set(mosq_, user.isEmpty() ? nullptr : user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    if (s_.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (s_.caFile.isEmpty())
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(mosq_, s_.caFile.toLocal8Bit().constData(), nullptr, nullptr,
                                   nullptr, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            *error = QStringLiteral("cannot use %1 for TLS: %2")
                         .arg(s_.caFile.isEmpty() ? QStringLiteral("the system's certificates")
                                                  : s_.caFile,
                              QString::fromUtf8(mosquitto_strerror(rc)));
            return false;
        }
    }
    // A broker that is not there yet is tried again, with back-off.
    tryConnect();
    QTimer::singleShot(NotYetMs, this, [this] {
        if (!everConnected_)
            emit connectionChanged(QStringLiteral("mqtt: no connection to %1 yet; readings wait, "
                                                  "and it is tried again with back-off")
                                       .arg(s_.server()));
    });
    return true;
}

// Inside the library, with its locks held: only note what happened.
void MqttPublisher::onConnect(mosquitto*, void* self, int rc)
{
    static_cast<MqttPublisher*>(self)->events_.push_back({Event::Connect, rc});
}

void MqttPublisher::onDisconnect(mosquitto*, void* self, int rc)
{
    static_cast<MqttPublisher*>(self)->events_.push_back({Event::Disconnect, rc});
}

void MqttPublisher::onPublish(mosquitto*, void* self, int mid)
{
    static_cast<MqttPublisher*>(self)->events_.push_back({Event::Held, mid});
}

// Home Assistant's birth message: it has started, and may have lost what was announced.
// A retained one only repeats what the connection's own announcement has just said.
void MqttPublisher::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* p = static_cast<MqttPublisher*>(self);
    const QByteArray payload(static_cast<const char*>(message->payload), message->payloadlen);
    if (!message->retain && payload == Online &&
        discoveryStatusTopic(p->s_) == QByteArray(message->topic))
        p->events_.push_back({Event::BirthHeard, 0});
}

void MqttPublisher::tryConnect()
{
    if (!mosq_ || connecting_ || fd_ >= 0)
        return;
    connecting_ = true;
    // Resolving the broker's name may take seconds: not on the thread that reads.
    connector_ = std::thread([this, host = s_.host.toUtf8(), port = s_.port] {
        const int rc = mosquitto_connect_async(mosq_, host.constData(), port, KeepAliveSeconds);
        QMetaObject::invokeMethod(
            this, [this, rc] { attempted(rc); }, Qt::QueuedConnection);
    });
}

void MqttPublisher::attempted(int rc)
{
    connector_.join();
    connecting_ = false;
    if (rc != MOSQ_ERR_SUCCESS) {
        retryLater();
        return;
    }
    keepAlive_.start();
    afterLibraryCall();
}

void MqttPublisher::retryLater()
{
    dropSocket();
    if (retry_.isActive() || connecting_)
        return;
    retry_.start(int(retryDelayS_ * 1000));
    retryDelayS_ = std::min(2 * retryDelayS_, LastRetrySeconds);
}

void MqttPublisher::afterLibraryCall(int rc)
{
    // Callbacks may lead to calls that note more: take them in as they come.
    for (std::size_t i = 0; i < events_.size(); ++i) {
        const Event e = events_[i];
        switch (e.kind) {
        case Event::Connect:
            connected(e.value);
            break;
        case Event::Disconnect:
            disconnected(e.value);
            break;
        case Event::Held:
            held(e.value);
            break;
        case Event::BirthHeard:
            if (connected_)
                announceDiscovery();
            break;
        }
    }
    events_.clear();
    if (!mosq_ || connecting_)
        return;
    const int fd = mosquitto_socket(mosq_);
    if (fd < 0) {
        // The library closed the connection: a drop, a refusal or a broker gone quiet.
        if (rc != MOSQ_ERR_SUCCESS || fd_ >= 0)
            retryLater();
        return;
    }
    if (fd != fd_) {
        dropSocket();
        fd_ = fd;
        readable_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        connect(readable_, &QSocketNotifier::activated, this,
                [this] { afterLibraryCall(mosquitto_loop_read(mosq_, 1)); });
        writable_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
        connect(writable_, &QSocketNotifier::activated, this,
                [this] { afterLibraryCall(mosquitto_loop_write(mosq_, 1)); });
    }
    writable_->setEnabled(mosquitto_want_write(mosq_));
    if (onTheWay_.isEmpty())
        ackLate_ = false;
    const bool wake = !connected_ || onTheWay_.isEmpty() || ackLate_;
    readable_->setEnabled(wake);
    if (wake)
        ackDeadline_.stop();
    else if (!ackDeadline_.isActive())
        ackDeadline_.start(AckWaitMs);
}

void MqttPublisher::dropSocket()
{
    keepAlive_.stop();
    ackDeadline_.stop();
    fd_ = -1;
    // Possibly from inside one of their own signals.
    for (QSocketNotifier** n : {&readable_, &writable_})
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->deleteLater();
            *n = nullptr;
        }
}

void MqttPublisher::connected(int rc)
{
    if (rc != 0) {
        const QString why = QString::fromUtf8(mosquitto_connack_string(rc));
        // Bad credentials, or none where some are needed.
        if (rc == 4 || rc == 5)
            loginRefused_ = why;
        if (why != lastRefusal_)
            emit connectionChanged(QStringLiteral("mqtt: %1 refused the connection: %2; it is "
                                                  "tried again with back-off")
                                       .arg(s_.server(), why));
        lastRefusal_ = why;
        return;
    }
    loginRefused_.reset();
    lastRefusal_.clear();
    connected_ = true;
    everConnected_ = true;
    retryDelayS_ = FirstRetrySeconds;
    emit connectionChanged(QStringLiteral("mqtt: connected to %1").arg(s_.server()));
    if (s_.discoveryPrefix)
        mosquitto_subscribe(mosq_, nullptr, discoveryStatusTopic(s_).constData(), 1);
    announce();
    if (!resending_.isEmpty())
        resendWait_.start(ResendWaitMs);
    flush();
}

void MqttPublisher::flush()
{
    // What waited goes out in the order it came, after what the library sends again.
    while (connected_ && resending_.isEmpty() && !waiting_.empty()) {
        const Message m = waiting_.front();
        waiting_.pop_front();
        if (!sendReading(m, false))
            return;
    }
}

void MqttPublisher::disconnected(int rc)
{
    if (!connected_)
        return;
    connected_ = false;
    resendWait_.stop();
    if (s_.qos > 0)
        for (auto it = onTheWay_.cbegin(); it != onTheWay_.cend(); ++it)
            resending_.insert(it.key());
    emit connectionChanged(
        QStringLiteral("mqtt: lost %1 (%2); readings wait, and it is tried again with back-off")
            .arg(s_.server(), QString::fromUtf8(mosquitto_strerror(rc))));
}

void MqttPublisher::held(int mid)
{
    if (lastWord_ == mid) {
        lastWord_.reset();
        return;
    }
    const auto it = onTheWay_.find(mid);
    if (it == onTheWay_.end())
        return; // a status or an announcement
    ++counts_.published;
    if (it.value())
        counts_.held.add((readingClock().nsecsElapsed() - *it.value()) / 1e6);
    onTheWay_.erase(it);
    if (resending_.remove(mid) && resending_.isEmpty())
        flush();
}

void MqttPublisher::announce()
{
    publishRetained(s_.topic(QStringLiteral("status")), Online);
    for (auto it = online_.cbegin(); it != online_.cend(); ++it)
        publishRetained(s_.topic(QStringLiteral("%1/status").arg(it.key())),
                        it.value() ? Online : Offline);
    announceDiscovery();
}

void MqttPublisher::announceDiscovery()
{
    for (const DiscoveryMessage& m : discoveryMessages(s_, stations_))
        publishRetained(m.topic, m.payload);
}

std::optional<int> MqttPublisher::publishRetained(const QByteArray& topic, const QByteArray& payload)
{
    int mid = 0;
    if (mosquitto_publish(mosq_, &mid, topic.constData(), int(payload.size()), payload.constData(),
                          1, true) != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    return mid;
}

bool MqttPublisher::sendReading(const Message& m, bool fresh)
{
    int mid = 0;
    const int rc = mosquitto_publish(mosq_, &mid, m.topic.constData(), int(m.payload.size()),
                                     m.payload.constData(), s_.qos, false);
    if (rc != MOSQ_ERR_SUCCESS) {
        // The connection went just now: the reading waits for the next one, counted as
        // waiting once.
        if (fresh)
            ++counts_.queued;
        enqueue(m, true);
        return false;
    }
    onTheWay_.insert(mid, fresh ? std::optional<qint64>(m.cameAt) : std::nullopt);
    return true;
}

void MqttPublisher::enqueue(const Message& m, bool atFront)
{
    if (qsizetype(waiting_.size()) >= s_.queueBound) {
        ++counts_.dropped;
        if (atFront)
            return; // the oldest of all
        waiting_.pop_front();
    }
    if (atFront)
        waiting_.push_front(m);
    else
        waiting_.push_back(m);
}

void MqttPublisher::reading(int station, const QString& json)
{
    setAnswering(station, true);
    const Message m{s_.topic(QStringLiteral("%1/state").arg(station)), json.toUtf8(),
                    readingClock().nsecsElapsed()};
    if (connected_ && resending_.isEmpty() && waiting_.empty()) {
        sendReading(m, true);
        afterLibraryCall();
        return;
    }
    ++counts_.queued;
    enqueue(m, false);
}

void MqttPublisher::setAnswering(int station, bool online)
{
    const auto it = online_.constFind(station);
    if (it != online_.cend() && it.value() == online)
        return;
    online_[station] = online;
    if (connected_) // else the next announcement says it
        publishRetained(s_.topic(QStringLiteral("%1/status").arg(station)),
                        online ? Online : Offline);
}

void MqttPublisher::setStations(const QList<int>& stations)
{
    const QList<int> before = std::exchange(stations_, stations);
    if (!connected_ || !s_.discoveryPrefix)
        return; // the next connection announces what is watched then
    for (int station : before)
        if (!stations_.contains(station))
            publishRetained(discoveryTopic(s_, station), QByteArray());
    QList<int> added;
    for (int station : stations_)
        if (!before.contains(station))
            added << station;
    for (const DiscoveryMessage& m : discoveryMessages(s_, added))
        publishRetained(m.topic, m.payload);
    afterLibraryCall();
}

void MqttPublisher::handOver(MqttPublisher& to)
{
    for (const Message& m : waiting_) {
        ++to.counts_.queued;
        to.enqueue(m, false);
    }
    waiting_.clear();
}

void MqttPublisher::finish(int waitMs)
{
    if (!mosq_)
        return;
    // A short watch may end before its first connection: what waits gets that long.
    QElapsedTimer waited;
    waited.start();
    while ((!waiting_.empty() || !onTheWay_.isEmpty()) && waited.elapsed() < waitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (connected_) {
        lastWord_ = publishRetained(s_.topic(QStringLiteral("status")), Offline);
        afterLibraryCall();
        while ((!onTheWay_.isEmpty() || lastWord_) && waited.elapsed() < waitMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    counts_.unsent = qint64(waiting_.size());
    retry_.stop();
    if (connector_.joinable())
        connector_.join();
    dropSocket();
    mosquitto_disconnect(mosq_);
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}
