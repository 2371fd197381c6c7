#pragma once

#include "master/responsetimes.h"
#include "monitor/hadiscovery.h"
#include "monitor/mqttconnection.h"
#include "monitor/mqttqueue.h"
#include "monitor/mqttsettings.h"
#include "monitor/mqtttopics.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>

// Readings into an MQTT broker: what is published, in which order, and what waits.
//
// Each reading goes to its station's state topic as the JSON object --json prints; the
// bus's status is "online", retained, with "offline" as the last will; a station's own
// status follows whether the station answers, as the bus counts it
// (StationFigures::answering), "online" with a reading. With discovery, each station is
// announced to Home Assistant (hadiscovery.h), on every connection and whenever Home
// Assistant says it has started. The topics are named in MqttTopics.
//
// A broker that is down at start or goes away does not stop anything: readings wait in
// order in an MqttQueue, up to a bound past which the oldest are dropped and counted,
// while the MqttConnection tries again. After a drop the library itself sends again what
// it had not had acknowledged; what waited here follows those, never overtakes them.
// drain() ends it without holding up the event loop: what is on its way is waited for,
// "offline" said where the bus's status is no longer kept by another publisher, and
// drained() says when the connection is closed. A publisher that takes over from
// another (a reload with other settings) sends nothing until the one before has drained,
// so that what the broker hears keeps the readings' order across the two connections.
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
    // A station's daily light integral today and yesterday, as a JSON object: retained,
    // only the latest kept while the broker is away. The first one announces the light
    // sensors to Home Assistant.
    void dayLight(int station, const QByteArray& json);
    // What is wrong with a station now, as a JSON object with "problem": ON or OFF:
    // retained, only the latest kept while the broker is away.
    void problem(int station, const QByteArray& json);
    // A station's event, on the events topic at QoS 1 at least, in order with the
    // readings and queued as they are while the broker is away.
    void stationEvent(const QByteArray& json);
    // The zones run, announced to Home Assistant; their hold commands listened to.
    void setZones(const QList<ZoneAnnouncement>& zones);
    // A zone as /api/zones has it: retained, only the latest kept while the broker is away.
    void zoneState(const QString& zone, const QByteArray& json);
    // A topic another's switch says its state on, listened to from now on and on each
    // connection; heard() brings what it says.
    void listen(const QByteArray& topic);
    // A command to another's switch, at QoS 1, not retained: false while not connected,
    // for a command must not wait for a broker that may come back too late.
    bool command(const QByteArray& topic, const QByteArray& payload);
    // How a drain ends: with "offline" said on the bus's status, or leaving that topic to
    // the publisher that takes over there.
    enum class LastWord { Offline, LeftToSuccessor };
    // Waits up to waitMs (on the event loop, from here on) for what waits and what is on
    // its way to be held, says its last word and disconnects; drained() then. Nothing
    // given to it afterwards is sent.
    void drain(int waitMs, LastWord word = LastWord::Offline);
    bool isDrained() const { return drained_; }
    // The stations watched from now on: a new one is announced, one taken out has its
    // announcement taken back.
    void setStations(const QList<int>& stations);
    // The readings and events still waiting, handed to another publisher (settings changed
    // on a reload): they keep their order and are counted there; with them what holds of
    // each station's light and problem. The other sends nothing until this one has
    // drained, which this starts; whether it says "offline" is the other's settings' to
    // tell (the same broker and topics keep it online).
    void handOver(MqttPublisher& to, int waitMs);
    const MqttSettings& settings() const { return s_; }
    Counts counts() const;
    bool isConnected() const { return connection_.isConnected(); }
    // Why the broker refused the login, when it did: a refusal that trying again will
    // not mend, though it is tried again all the same.
    const std::optional<QString>& loginRefused() const { return loginRefused_; }

signals:
    // The connection came or went: a line for standard error.
    void connectionChanged(const QString& text);
    // A drain has ended: the connection is closed.
    void drained();
    // A hold of a zone's lamps asked on its command topic: the word as it came.
    void holdAsked(const QString& zone, const QByteArray& word);
    // What a listened topic said.
    void heard(const QByteArray& topic, const QByteArray& payload);

private:
    void connected();
    void refused(int rc, const QString& why);
    void disconnected(const QString& why);
    void held(int mid);
    // What a (re)connection publishes before the readings that waited.
    void announce();
    void announceDiscovery();
    // A status or an announcement, retained.
    std::optional<int> publishRetained(const QByteArray& topic, const QByteArray& payload);
    // False when the library refused it: the reading is then back at the front of the
    // queue. A fresh reading is timed to the broker; one that waited is not.
    bool send(const MqttQueue::Message& m, bool fresh);
    // A message that goes out now when nothing waits, else waits in order.
    void publishInOrder(const MqttQueue::Message& m);
    // The readings that waited, in order, once nothing from before the drop is unheld.
    void flush();
    // Whether statuses may be published now: connected, and the one before drained.
    bool ready() const;
    // Whether what comes may go out now, rather than wait in order.
    bool mayGoOut() const;
    void predecessorDrained();
    // During a drain: whether it has what it waited for, or its time is up.
    void drainStep();
    void closeDrained();

    MqttSettings s_;
    MqttTopics topics_;
    QList<int> stations_;
    QList<ZoneAnnouncement> zones_;
    QHash<QString, QByteArray> zoneStates_;
    QList<QByteArray> listened_;
    MqttConnection connection_;
    MqttQueue queue_;
    // A reading's message id to when it came, for one sent fresh; nothing for one that
    // waited.
    QHash<int, std::optional<qint64>> onTheWay_;
    // Readings given to the library before the connection dropped and not yet held: it
    // sends them again itself after reconnecting, and what waited must follow them.
    QSet<int> resending_;
    // How long what the library sends again after a reconnection is waited for.
    QTimer resendWait_;
    std::optional<int> lastWord_; // the message id of "offline" at a clean end
    // While a drain runs: its deadline, and how it ends.
    QTimer drainDeadline_;
    std::optional<LastWord> draining_;
    bool lastWordSaid_ = false;
    bool drained_ = false;
    // The publisher this one took over from, until it has drained.
    bool predecessorDraining_ = false;
    QHash<int, bool> online_;
    QHash<int, QByteArray> light_;    // each station's latest daily light
    QHash<int, QByteArray> problems_; // and what is wrong with it
    qint64 published_ = 0;
    ResponseTimes heldTimes_;
    qint64 unsent_ = 0;
    bool everConnected_ = false;
    std::optional<QString> loginRefused_;
    QString lastRefusal_;
};
