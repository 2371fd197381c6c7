#pragma once

#include "line/endpoint.h"
#include "master/busscheduler.h"
#include "master/responsetimes.h"
#include "server/listener.h"
#include "text/jsonline.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>

class QTcpSocket;

// Which writes the site's other masters may make through the watch.
enum class ServedWrites {
    None,       // reads only
    Parameters, // the sensor's parameters (FirstParameterWrite .. LastParameterWrite)
    All,        // the address change (AddressWrite) too
};

struct ServeSettings {
    static constexpr int DefaultClients = 8;

    ServedWrites writes = ServedWrites::None;
    int cacheMs = 0; // a read the watch made this recently answers a client's; 0: never
    int maxClients = DefaultClients;
    int idleMs = 60'000; // a client that asks nothing for so long is closed
    // Stations the watch switches itself (relay boards): no client's write reaches them,
    // whatever writes allows; reads are served as a sensor's.
    QList<int> ownedStations;

    bool operator==(const ServeSettings&) const = default;
};

// The watch as the bus's one master, serving Modbus TCP to the site's other systems (a
// SCADA, a PLC, Home Assistant's own Modbus integration): MBAP framing, the unit id the
// station. Each request goes onto the line between the watch's own (BusScheduler::
// serve), one transaction at a time, and its reply goes back to the client that asked
// with its transaction id. What a Modbus client understands is said in Modbus's own
// words: a station that does not answer, exception 0x0B; the line away, 0x0A; the
// sensor's own exception passed through; a queue too long, 0x06; a write the owner has
// not allowed, 0x01. A malformed request closes that client's connection and no other;
// broadcasts (unit 0) are refused. With a cache, a read of registers the watch itself
// read within cacheMs is answered from that reading, as the sensor gave it, and costs
// the line nothing.
//
// Its connections: at most maxClients (a client that closes and at once connects again
// finds its place, a newcomer beyond them waits a moment for one and is then refused),
// a request whole within a few seconds of its first byte, a client idle for idleMs
// closed (Listener).
class BusServer : public QObject {
    Q_OBJECT
public:
    // How a served request ended, as the metrics and the summary count it.
    enum class Outcome { Reply, Cached, Exception, NoReply, LineAway, Busy, Refused };
    Q_ENUM(Outcome)
    static const char* key(Outcome outcome);
    static constexpr Outcome Outcomes[] = {Outcome::Reply,   Outcome::Cached,   Outcome::Exception,
                                           Outcome::NoReply, Outcome::LineAway, Outcome::Busy,
                                           Outcome::Refused};
    // How long a newcomer beyond maxClients waits for a place before it is refused.
    static constexpr int PlaceWaitMs = 500;

    BusServer(BusScheduler& bus, ServeSettings settings, QObject* parent = nullptr);
    ~BusServer() override;

    // Listens; false, with why, when it cannot.
    bool listen(const Endpoint& address, QString* error);
    quint16 port() const { return listener_.serverPort(); }
    // From the next request on; the clients already connected stay.
    void setSettings(const ServeSettings& settings);

    // The requests answered so far, by how, and how long they waited for the line.
    qint64 count(Outcome outcome) const { return counts_.value(outcome); }
    qint64 answered() const;
    const ResponseTimes& waited() const { return waited_; }
    // The clients now: their address, requests and seconds connected, for the status page.
    QList<JsonLine> clientsDocument() const;

signals:
    // A write a client made: the client's address, the station, the register and the
    // value, and how it ended ("written", "refused", "exception 3", ...).
    void wrote(const QString& client, int station, int reg, int value, const QString& how);

private:
    struct Connection {
        QByteArray buffer;
        qint64 requests = 0;
        QElapsedTimer since;
    };
    struct Cached {
        int start = 0;
        QByteArray registers; // big-endian, as the sensor sent them
        QElapsedTimer at;
    };

    void accept();
    void admit(QTcpSocket* socket);
    void read(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    // One request: its transaction id, unit and PDU.
    void handle(QTcpSocket* socket, quint16 transaction, quint8 unit, const QByteArray& pdu);
    void answer(QTcpSocket* socket, quint16 transaction, quint8 unit, const QByteArray& pdu,
                Outcome outcome);
    void refuse(QTcpSocket* socket, quint16 transaction, quint8 unit, quint8 function, quint8 code,
                Outcome outcome);
    bool writeAllowed(quint16 reg) const;
    std::optional<QByteArray> fromCache(quint8 unit, int start, int count) const;

    BusScheduler& bus_;
    ServeSettings s_;
    Listener listener_;
    QHash<QTcpSocket*, Connection> connections_;
    QList<QPointer<QTcpSocket>> waitingForPlace_;
    QHash<int, Cached> cache_;
    QHash<Outcome, qint64> counts_;
    ResponseTimes waited_;
};
