#pragma once

#include "line/endpoint.h"

#include <QString>
#include <variant>

// What a port's name stands for: a serial device (a path, or a name the system knows),
// or a bus on the network:
//   tcp://HOST:PORT                a serial server in transparent mode;
//   modbus-tcp://HOST[:PORT]       a Modbus TCP gateway, port 502 by default;
//   listen://[ADDR:]PORT           a DTU dials in, at loopback unless ADDR is given;
// HOST:PORT as every address is written (endpoint.h). Options follow a '?': echo=1 (the
// line hands each request back, tcp:// and listen://), dtu-id=TEXT and
// dtu-heartbeat=TEXT (listen://), rs485=1 (a serial device put in the kernel's RS-485
// mode). The DTU's registration admits it and is a secret: text() never shows it.
struct PortName {
    enum class Kind { Serial, TcpStream, ModbusTcp, Listen };

    Kind kind = Kind::Serial;
    QString device; // a serial device
    Endpoint endpoint;
    bool echo = false;
    QString dtuId;
    QString dtuHeartbeat;
    // A UART whose transceiver's direction pin follows RTS: the kernel raises RTS while
    // it sends.
    bool rs485 = false;

    bool isNetwork() const { return kind != Kind::Serial; }
    // The name as every message, label and page shows it: the registration as "***".
    QString text() const;
    // The whole name, the registration with it, as it is kept to open the port again.
    QString fullName() const;
    bool operator==(const PortName&) const = default;
};

// Whether a name is a network port's (tcp://, modbus-tcp://, listen://).
bool isNetworkPort(const QString& name);

// The port a name stands for; what is wrong with a network port's name otherwise, in
// the command line's words.
std::variant<PortName, QString> parsePortName(const QString& name);

// The same name with a DTU's registration and heartbeat, as --dtu-id and
// --dtu-heartbeat give them; a name that is no listen:// port as it is.
PortName withDtu(PortName port, const QString& registration, const QString& heartbeat);
