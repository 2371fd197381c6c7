#pragma once

#include "master/responsetimes.h"
#include "monitor/mqttsettings.h"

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
struct mosquitto_message;
class QSocketNotifier;

// Readings into an MQTT broker over libmosquitto: the connection and its queue.
//
// Each reading goes to PREFIX/ID/STATION/state as the JSON object --json prints;
// PREFIX/ID/status is "online", retained, with "offline" as the last will; a
// station's own PREFIX/ID/STATION/status follows whether the station answers (as the
// bus counts it: away after three requests missed in a row), "online" with a reading. With discovery, each station is announced
// to Home Assistant (hadiscovery.h), on every connection and whenever Home Assistant
// says it has started.
//
// Lifecycle: start() tries the first connection; a broker that is down at start or
// goes away does not stop anything: readings wait in order, up to a bound past which
// the oldest are dropped and counted, and the client reconnects with a delay that
// doubles from 1 s to 30 s. finish() says "offline" as a clean end and waits a little
// for what is on its way.
//
// Data flow: the connection is served by this object's own event loop, so that a
// reading costs no thread hand-over; the library's callbacks only note what happened,
// and what they noted is taken in after each call into the library. Only the start of
// a connection, which may wait for a name to resolve, runs on a thread of its own
// while nothing else touches the client.
class MqttPublisher : public QObject {
    Q_OBJECT
public:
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
    // Whether station answers, as the bus counts it.
    void setAnswering(int station, bool answering);
    // Says "offline" as a clean end, waits up to waitMs for what is on its way to be
    // held, and disconnects.
    void finish(int waitMs);
    // The stations watched from now on: a new one is announced, one taken out has its
    // announcement taken back.
    void setStations(const QList<int>& stations);
    // The readings still waiting, handed to another publisher (settings changed on a
    // reload): they keep their order and are counted there.
    void handOver(MqttPublisher& to);
    const MqttSettings& settings() const { return s_; }
    const Counts& counts() const { return counts_; }
    bool isConnected() const { return connected_; }
    // Why the broker refused the login, when it did: a refusal that trying again will
    // not mend, though it is tried again all the same.
    const std::optional<QString>& loginRefused() const { return loginRefused_; }

signals:
    // The connection came or went: a line for standard error.
    void connectionChanged(const QString& text);

private:
    // A reading on its way to the broker.
    struct Message {
        QByteArray topic;
        QByteArray payload;
        qint64 cameAt = 0; // on the reading clock, for the time to the broker
    };

    // What the library's callbacks learned, taken in after each call into it, so that
    // none of our code runs inside the library.
    struct Event {
        enum Kind { Connect, Disconnect, Held, BirthHeard } kind;
        int value;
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
    void dropSocket();
    void takeAcknowledgements();
    void connected(int rc);
    void disconnected(int rc);
    void held(int mid);
    // What a (re)connection publishes before the readings that waited.
    void announce();
    void announceDiscovery();
    // A status or an announcement, retained; said again by the next announcement when
    // the connection has just gone.
    std::optional<int> publishRetained(const QByteArray& topic, const QByteArray& payload);
    // False when the library refused it: the reading is then back at the front of the
    // queue. A fresh reading is timed to the broker; one that waited is not.
    bool sendReading(const Message& m, bool fresh);
    // Into the queue, the oldest dropped past the bound; at the front when put back.
    void enqueue(const Message& m, bool atFront);
    // The readings that waited, in order, once nothing from before the drop is unheld.
    void flush();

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
    // A reading's message id to when it came, for one sent fresh; nothing for one that
    // waited.
    QHash<int, std::optional<qint64>> onTheWay_;
    // Readings given to the library before the connection dropped and not yet held: it
    // sends them again itself after reconnecting, and what waited must follow them.
    QSet<int> resending_;
    std::optional<int> lastWord_; // the message id of "offline" at a clean end
    QHash<int, bool> online_;
    Counts counts_;
    std::optional<QString> loginRefused_;
    QString lastRefusal_;
};
