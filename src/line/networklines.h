#pragma once

#include "line/connecting.h"
#include "line/endpoint.h"
#include "line/line.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QModbusTcpClient>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// The network adds this much to an exchange, as a margin on the far line's timeout.
inline constexpr int NetworkLatencyMs = 100;
// A Modbus TCP gateway waits this long for a station on its own line before it says
// that nobody answered (exception 0x0B): a master's timeout over it waits longer.
inline constexpr int GatewaySerialTimeoutMs = 1000;
// How long a connection may take to be made.
inline constexpr int ConnectMs = 5000;

// tcp://HOST:PORT: RTU frames over a TCP stream to a serial server in transparent mode
// (ser2net, USR, Moxa NPort): the bytes pass as they are, split and merged as TCP likes.
// What is written while the connection is being made waits for it.
class TcpStreamLine : public Line {
    Q_OBJECT
public:
    TcpStreamLine(Endpoint server, bool echoes = false, QObject* parent = nullptr);
    ~TcpStreamLine() override;

    Opening open(int baud) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    void discardInput() override;

private:
    void giveUp(const QString& why);

    Endpoint server_;
    QTcpSocket socket_;
    Connecting connecting_{ConnectMs};
};

// modbus-tcp://HOST[:PORT]: a Modbus TCP gateway, over Qt SerialBus's TCP client, which
// keeps the MBAP header and its transaction numbers. Each RTU frame the master hands
// over goes out as the request of the unit its station names; each answer comes back
// as the RTU frame the station would have sent (mbap::rtuFrameOf), so that the master
// treats it as any other. A reply the gateway sends after the master gave up comes back
// all the same, and the master counts it late. What is written while the connection is
// being made waits for it, as on a serial server's stream.
class ModbusTcpLine : public Line {
    Q_OBJECT
public:
    explicit ModbusTcpLine(Endpoint gateway, QObject* parent = nullptr);
    ~ModbusTcpLine() override;

    Opening open(int baud) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    void discardInput() override {}

private:
    void giveUp(const QString& why);

    Endpoint gateway_;
    void send(const QByteArray& frame);

    QModbusTcpClient client_;
    Connecting connecting_{ConnectMs};
    QList<QByteArray> held_; // written while connecting
};

// listen://[ADDR:]PORT: the tool listens and a DTU (a 4G or Ethernet modem on the far
// RS-485 line) dials in; the line is open while one is connected, and waits for one
// as long as it takes. What is written while no DTU is there goes nowhere. A heartbeat
// packet is left to the master to take out.
//
// Who may speak on the bus. With a registration, a connection must begin with it within
// RegistrationMs or is refused; the same registration again replaces the DTU there (one
// that reconnected). Without one, a DTU that answers keeps the line: a newcomer is taken
// when no DTU is there, or the one there hung up; in place of one that stopped answering
// (StoppedAnsweringWrites frames in a row with nothing back) only a newcomer that has
// said something (a reply, a heartbeat), so that a connection that sends nothing takes
// nothing. Newcomers wait RegistrationMs at most, MostWaiting at a time; the rest are
// refused at once.
class ListenLine : public Line {
    Q_OBJECT
public:
    static constexpr int RegistrationMs = 10'000;
    static constexpr int MostWaiting = 4;
    static constexpr int StoppedAnsweringWrites = 3;

    ListenLine(Endpoint at, QByteArray registration, QByteArray heartbeat, bool echoes = false,
               QObject* parent = nullptr);
    ~ListenLine() override;

    Opening open(int baud) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    void discardInput() override;
    quint16 port() const { return server_.serverPort(); }

private:
    void accept();
    void heard(QTcpSocket* socket);
    // The newcomer is the line now.
    void admitAsPeer(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    // The newcomer to take now, if any may be.
    void admit();
    bool peerAnswers() const;

    Endpoint at_;
    QByteArray registration_;
    QTcpServer server_;
    QPointer<QTcpSocket> peer_;
    int unansweredWrites_ = 0;
    struct Newcomer {
        QPointer<QTcpSocket> socket;
        bool spoke = false;
    };
    QList<Newcomer> waiting_;
};
