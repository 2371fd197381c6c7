#include "monitor/mqttconnection.h"

#include "monitor/mqtttopics.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstring>
#include <mosquitto.h>
#include <mutex>

namespace {

constexpr int KeepAliveSeconds = 30;
constexpr unsigned FirstRetrySeconds = 1;
constexpr unsigned LastRetrySeconds = 30;
// A wake of the thread for each acknowledgement would be one more per reading: the
// line's own timers wake it within a few milliseconds of a reading anyway, and the
// acknowledgement is taken in then. Only when none does by this time is it waited for.
constexpr int AckWaitMs = 8;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

} // namespace

MqttConnection::MqttConnection(MqttSettings settings, QObject* parent)
    : QObject(parent), s_(std::move(settings)), retryDelayS_(FirstRetrySeconds)
{
    keepAlive_.setInterval(1000);
    connect(&keepAlive_, &QTimer::timeout, this,
            [this] { afterLibraryCall(mosquitto_loop_misc(mosq_)); });
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &MqttConnection::tryConnect);
    ackDeadline_.setSingleShot(true);
    connect(&ackDeadline_, &QTimer::timeout, this, [this] {
        ackLate_ = true;
        takeAcknowledgements();
    });
    if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::awake, this, &MqttConnection::takeAcknowledgements);
}

MqttConnection::~MqttConnection()
{
    stop();
}

bool MqttConnection::start(QString* error)
{
    initLibrary();
    // A reload's new connection runs beside the old one while that drains: with one id
    // the broker would take the old one's session over, dropping what it had not yet
    // acknowledged and saying its last will.
    static int made = 0;
    QString id = QStringLiteral("qh74t20-%1-%2").arg(s_.id).arg(QCoreApplication::applicationPid());
    if (made++ > 0)
        id += QStringLiteral("-%1").arg(made);
    const QByteArray clientId = id.toUtf8();
    mosq_ = mosquitto_new(clientId.constData(), true, this);
    if (!mosq_) {
        *error = QStringLiteral("cannot make an MQTT client");
        return false;
    }
    mosquitto_connect_callback_set(mosq_, &MqttConnection::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttConnection::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttConnection::onPublish);
    mosquitto_message_callback_set(mosq_, &MqttConnection::onMessage);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    // Set before connecting: the broker says it for us when we vanish.
    const QByteArray status = MqttTopics(s_).busStatus();
    mosquitto_will_set(mosq_, status.constData(), int(std::strlen(Offline)), Offline, 1, true);
    if (!s_.user.isEmpty() || !s_.password.isEmpty()) {
        const QByteArray user = s_.user.toUtf8();
        const QByteArray password = s_.password.toUtf8();
        mosquitto_username_pw_set(mosq_, user.isEmpty() ? nullptr : user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    if (s_.broker.tls) {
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
    return true;
}

void MqttConnection::stop()
{
    retry_.stop();
    if (connector_.joinable())
        connector_.join();
    if (!mosq_)
        return;
    dropSocket();
    mosquitto_disconnect(mosq_);
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    connected_ = false;
}

// Inside the library, with its locks held: only note what happened.
void MqttConnection::onConnect(mosquitto*, void* self, int rc)
{
    static_cast<MqttConnection*>(self)->events_.push_back({Event::Connect, rc, {}, {}, false});
}

void MqttConnection::onDisconnect(mosquitto*, void* self, int rc)
{
    static_cast<MqttConnection*>(self)->events_.push_back({Event::Disconnect, rc, {}, {}, false});
}

void MqttConnection::onPublish(mosquitto*, void* self, int mid)
{
    static_cast<MqttConnection*>(self)->events_.push_back({Event::Held, mid, {}, {}, false});
}

void MqttConnection::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    static_cast<MqttConnection*>(self)->events_.push_back(
        {Event::Message, 0, QByteArray(message->topic),
         QByteArray(static_cast<const char*>(message->payload), message->payloadlen),
         message->retain});
}

void MqttConnection::tryConnect()
{
    if (!mosq_ || connecting_ || fd_ >= 0)
        return;
    connecting_ = true;
    // Resolving the broker's name may take seconds: not on the thread that reads.
    connector_ = std::thread([this, host = s_.broker.host.toUtf8(), port = s_.broker.port] {
        const int rc = mosquitto_connect_async(mosq_, host.constData(), port, KeepAliveSeconds);
        QMetaObject::invokeMethod(
            this, [this, rc] { attempted(rc); }, Qt::QueuedConnection);
    });
}

void MqttConnection::attempted(int rc)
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

void MqttConnection::retryLater()
{
    dropSocket();
    if (retry_.isActive() || connecting_)
        return;
    retry_.start(int(retryDelayS_ * 1000));
    retryDelayS_ = std::min(2 * retryDelayS_, LastRetrySeconds);
}

std::optional<int> MqttConnection::publish(const QByteArray& topic, const QByteArray& payload,
                                           int qos, bool retain)
{
    int mid = 0;
    if (!mosq_ || mosquitto_publish(mosq_, &mid, topic.constData(), int(payload.size()),
                                    payload.constData(), qos, retain) != MOSQ_ERR_SUCCESS)
        return std::nullopt;
    unacknowledged_.insert(mid);
    return mid;
}

void MqttConnection::subscribe(const QByteArray& topic)
{
    if (mosq_)
        mosquitto_subscribe(mosq_, nullptr, topic.constData(), 1);
}

void MqttConnection::takeAcknowledgements()
{
    if (readable_ && !readable_->isEnabled())
        afterLibraryCall(mosquitto_loop_read(mosq_, 1));
}

void MqttConnection::afterLibraryCall(int rc)
{
    // A receiver that publishes and pumps from inside: the call under way takes in what
    // it noted.
    if (inCall_)
        return;
    inCall_ = true;
    takeEvents();
    inCall_ = false;
    if (!mosq_ || connecting_)
        return;
    watchSocket(rc);
}

void MqttConnection::takeEvents()
{
    // Receivers may call into the library, which notes more: take them in as they come.
    while (!events_.empty()) {
        const std::vector<Event> batch = std::exchange(events_, {});
        for (const Event& e : batch)
            handle(e);
    }
}

void MqttConnection::handle(const Event& e)
{
    switch (e.kind) {
    case Event::Connect:
        if (e.value != 0) {
            emit refused(e.value, QString::fromUtf8(mosquitto_connack_string(e.value)));
            break;
        }
        connected_ = true;
        retryDelayS_ = FirstRetrySeconds;
        emit connected();
        break;
    case Event::Disconnect:
        if (!connected_)
            break;
        connected_ = false;
        emit disconnected(QString::fromUtf8(mosquitto_strerror(e.value)));
        break;
    case Event::Held:
        unacknowledged_.remove(e.value);
        emit held(e.value);
        break;
    case Event::Message:
        emit message(e.topic, e.payload, e.retained);
        break;
    }
}

void MqttConnection::watchSocket(int rc)
{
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
    if (unacknowledged_.isEmpty())
        ackLate_ = false;
    const bool wake = !connected_ || unacknowledged_.isEmpty() || ackLate_;
    readable_->setEnabled(wake);
    if (wake)
        ackDeadline_.stop();
    else if (!ackDeadline_.isActive())
        ackDeadline_.start(AckWaitMs);
}

void MqttConnection::dropSocket()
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
