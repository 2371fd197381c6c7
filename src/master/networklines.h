#pragma once

#include "master/line.h"

#include <QByteArray>
#include <QHostAddress>
#include <QModbusTcpClient>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// The network adds this much to an exchange, as a margin on the far line's timeout.
inline constexpr int NetworkLatencyMs = 100;
// A Modbus TCP gateway waits this long for a station on its own line before it says
// that nobody answered (exception 0x0B): a master's timeout over it waits longer.
inline constexpr int GatewaySerialTimeoutMs = 1000;

// tcp://HOST:PORT: RTU frames over a TCP stream to a serial server in transparent mode
// (ser2net, USR, Moxa NPort): the bytes pass as they are, split and merged as TCP likes.
class TcpStreamLine : public Line {
    Q_OBJECT
public:
    TcpStreamLine(QString host, quint16 port, bool echoes = false, QObject* parent = nullptr);

    PortError open(int baud) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    void discardInput() override;
    bool isStream() const override { return true; }
    int latencyMs() const override { return NetworkLatencyMs; }
    bool setsBaud() const override { return false; }
    bool echoes() const override { return echoes_; }

private:
    QString host_;
    quint16 port_;
    bool echoes_;
    QTcpSocket socket_;
    bool closing_ = false;
};

// modbus-tcp://HOST[:PORT]: a Modbus TCP gateway, over Qt SerialBus's TCP client, which
// keeps the MBAP header and its transaction numbers. Each RTU frame the master hands
// over goes out as the request of the unit its station names; each answer comes back
// as the RTU frame the station would have sent, so that the master treats it as any
// other. A reply the gateway sends after the master gave up comes back all the same,
// and the master counts it late.
class ModbusTcpLine : public Line {
    Q_OBJECT
public:
    ModbusTcpLine(QString host, quint16 port, QObject* parent = nullptr);

    PortError open(int baud) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    void discardInput() override {}
    int latencyMs() const override { return NetworkLatencyMs + GatewaySerialTimeoutMs; }
    bool setsBaud() const override { return false; }

private:
    QString host_;
    quint16 port_;
    QModbusTcpClient client_;
    bool closing_ = false;
};

// listen://[ADDR:]PORT: the tool listens and a DTU (a 4G or Ethernet modem on the far
// RS-485 line) dials in. With a registration text, a connection must begin with it or
// is refused; a second connection with the same registration replaces the first (a
// DTU that reconnected), any other is refused. A heartbeat packet is left to the
// master to take out between frames. The line is open while a DTU is connected.
class ListenLine : public Line {
    Q_OBJECT
public:
    // How long the first opening waits for a DTU to dial in.
    static constexpr int FirstWaitMs = 30'000;

    ListenLine(QHostAddress address, quint16 port, QByteArray registration, QByteArray heartbeat,
               QObject* parent = nullptr);

    PortError open(int baud) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    void discardInput() override;
    bool isStream() const override { return true; }
    int latencyMs() const override { return NetworkLatencyMs; }
    QByteArray heartbeat() const override { return heartbeat_; }
    bool setsBaud() const override { return false; }

private:
    void accept();
    void take(QTcpSocket* socket);
    void drop(QTcpSocket* socket);

    QHostAddress address_;
    quint16 port_;
    QByteArray registration_;
    QByteArray heartbeat_;
    QTcpServer server_;
    QPointer<QTcpSocket> peer_;
};
