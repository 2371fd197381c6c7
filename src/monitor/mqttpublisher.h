#pragma once

#include "master/responsetimes.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <deque>
#include <optional>
#include <thread>
#include <vector>

struct mosquitto;
class QSocketNotifier;

// Where readings are published, and as what.
struct MqttSettings {
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile; // with TLS: the broker's CA; empty: the system's certificates
    QString user;
    QString password;
    QString prefix = QStringLiteral("qh74t20");
    QString id; // the bus's name in the topics
    int qos = 1;
    std::optional<QString> discoveryPrefix; // Home Assistant's, when discovery is wanted
    qsizetype queueBound = 10'000;
};

// The broker of "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]" into settings; what is
// wrong with the address otherwise.
std::optional<QString> setBroker(MqttSettings& settings, const QString& url);

// A name fit for a topic level and for Home Assistant's ids: /dev/ttyUSB0 is "ttyUSB0".
QString topicName(const QString& device);

// Readings into an MQTT broker over libmosquitto. Each reading goes to
// PREFIX/ID/STATION/state as the JSON object --json prints; PREFIX/ID/status is
// "online", retained, with "offline" as the last will; a station's own
// PREFIX/ID/STATION/status turns "offline" after three replies missed in a row and
// "online" on its next reply. With discovery, each station is announced to Home
// Assistant as an illuminance sensor in lx. A broker that is down at start or goes
// away does not stop anything: readings wait in order, up to a bound past which the
// oldest are dropped and counted, and the client reconnects with a delay that doubles
// from 1 s to 30 s. The connection is served by this object's own event loop, so that
// a reading costs no thread hand-over; only the start of a connection, which may wait
// for a name to resolve, runs on a thread of its own while nothing else touches it.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
    static constexpr int MissedBeforeOffline = 3;

    struct Counts {
        qint64 published = 0; // held by the broker (acknowledged, at QoS 1 and 2)
        qint64 queued = 0;    // waited for the broker
        qint64 dropped = 0;   // waited past the bound, the oldest first
        qint64 unsent = 0;    // still waiting at the end
        ResponseTimes held;   // from the reading to the broker holding it, when not queued
    };

    MqttPublisher(MqttSettings settings, QList<int> stations, QObject* parent = nullptr);
    ~MqttPublisher() override;

    // Starts the client and its connection; false, with why, when it cannot even try.
    bool start(QString* error);
    // A reading of station, as the JSON object --json prints.
    void reading(int station, const QString& json);
    // A request of station brought no reading.
    void missed(int station);
    // Says "offline" as a clean end, waits up to waitMs for what is on its way to be
    // held, and disconnects.
    void finish(int waitMs);
    const Counts& counts() const { return counts_; }
    QString server() const;

signals:
    // The connection came or went: a line for standard error.
    void connectionChanged(const QString& text);

private:
    struct Message {
        QByteArray topic;
        QByteArray payload;
        qint64 at = 0; // when the reading came, for the time to the broker
    };

    // What the library's callbacks learned, taken in after each call into it, so that
    // none of our code runs inside the library.
    struct Event {
        enum Kind { Connect, Disconnect, Held } kind;
        int value;
    };

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    void tryConnect();
    void attempted(int rc);
    void retryLater();
    // After a call into the library: what it learned, and what its socket now needs.
    void serve(int rc = 0);
    void dropSocket();
    void takeAcknowledgements();
    void connected(int rc);
    void disconnected(int rc);
    void held(int mid);
    // What a (re)connection publishes before the readings that waited.
    void announce();
    // False when the library refused it: a reading is then back at the front of the queue.
    bool send(const Message& m, bool retain, int qos, bool timed);
    // The readings that waited, in order, once nothing from before the drop is unheld.
    void flush();
    void setStationOnline(int station, bool online);
    QByteArray topic(const QString& tail) const;

    MqttSettings s_;
    QList<int> stations_;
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
    // How long what the library sends again after a reconnection is waited for.
    QTimer resendWait_;
    bool ackLate_ = false;
    unsigned retryDelayS_; // the next reconnection's delay
    std::vector<Event> events_;
    bool connected_ = false;
    bool everConnected_ = false;
    std::deque<Message> waiting_;
    QHash<int, qint64> onTheWay_; // a reading's message id to when it came; -1 untimed
    // Readings given to the library before the connection dropped and not yet held: it
    // sends them again itself after reconnecting, and what waited must follow them.
    QSet<int> resending_;
    std::optional<int> lastWord_; // the message id of "offline" at a clean end
    QHash<int, int> missedInRow_;
    QHash<int, bool> online_;
    Counts counts_;
};
