#pragma once

#include "monitor/mqttsettings.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <optional>
#include <thread>
#include <vector>

struct mosquitto;
struct mosquitto_message;
class QSocketNotifier;

// One connection to an MQTT broker over libmosquitto, driven from this object's own
// event loop (the library's external-loop API): no library thread, so that a message
// costs no thread hand-over, and the library's callbacks only note what happened for
// this object to take in after each call into it. Only the start of a connection,
// which may wait for a name to resolve, runs on a thread of its own while nothing else
// touches the client.
//
// Lifecycle: start() sets the last will (the bus's status, "offline", retained), the
// credentials and TLS, and tries to connect; a broker that is down, refuses or goes
// away is tried again after 1 s, doubling to 30 s. connected() and disconnected() say
// how it stands; held() says that the broker holds a message published at QoS 1 or 2
// (or that one at QoS 0 has gone out); message() brings what a subscription hears.
// stop() disconnects and frees the client.
class MqttConnection : public QObject {
    Q_OBJECT
public:
    MqttConnection(MqttSettings settings, QObject* parent = nullptr);
    ~MqttConnection() override;

    // False, with why, when the client cannot even be made.
    bool start(QString* error);
    void stop();
    bool isConnected() const { return connected_; }
    // The message id, or nothing when the library refused it (the connection has just
    // gone: it is for the next one). What is published goes out at the next pump().
    std::optional<int> publish(const QByteArray& topic, const QByteArray& payload, int qos,
                               bool retain);
    void subscribe(const QByteArray& topic);
    // After a batch of publishing: what the library noted is taken in, and its socket
    // watched for what it now needs.
    void pump() { afterLibraryCall(); }

signals:
    void connected();
    // The broker refused the connection (rc as its CONNACK gives it), or it was lost.
    void refused(int rc, const QString& why);
    void disconnected(const QString& why);
    void held(int mid);
    void message(const QByteArray& topic, const QByteArray& payload, bool retained);

private:
    // What the library's callbacks learned, taken in after each call into it.
    struct Event {
        enum Kind { Connect, Disconnect, Held, Message } kind;
        int value = 0;
        QByteArray topic;
        QByteArray payload;
        bool retained = false;
    };

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    void tryConnect();
    void attempted(int rc);
    void retryLater();
    // After each call into the library: what its callbacks noted, and what its socket
    // now needs from the event loop. rc is what the call returned.
    void afterLibraryCall(int rc = 0);
    void takeEvents();
    void handle(const Event& e);
    // What the library's socket needs from the event loop now.
    void watchSocket(int rc);
    void dropSocket();
    void takeAcknowledgements();

    MqttSettings s_;
    mosquitto* mosq_ = nullptr;
    std::thread connector_; // while it runs, it alone touches mosq_
    bool connecting_ = false;
    int fd_ = -1;
    QSocketNotifier* readable_ = nullptr;
    QSocketNotifier* writable_ = nullptr;
    QTimer keepAlive_;
    QTimer retry_;
    // Acknowledgements are taken in when the thread wakes anyway, unless one is late.
    QTimer ackDeadline_;
    bool ackLate_ = false;
    unsigned retryDelayS_; // the next reconnection's delay
    std::vector<Event> events_;
    bool inCall_ = false;
    bool connected_ = false;
    QSet<int> unacknowledged_; // published, not yet held
};
