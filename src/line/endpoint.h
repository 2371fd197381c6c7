#pragma once

#include <QHostAddress>
#include <QString>
#include <optional>

// A host and a port, as every address the tool takes is written, whatever takes it
// (--http, --serve, tcp://, modbus-tcp://, listen://): PORT alone (loopback), HOST:PORT,
// localhost:PORT, or an IPv6 address in brackets, [::1]:PORT.
struct Endpoint {
    QString host; // a name or an address, IPv6 without its brackets
    quint16 port = 0;

    // "HOST:PORT", an IPv6 address in brackets: the one way every message prints one.
    QString text() const;
    // The address to listen at: localhost is loopback; nothing for a name.
    QHostAddress address() const;
    bool operator==(const Endpoint&) const = default;
};

// What an address must have.
struct EndpointRules {
    // The port when none is given (Modbus TCP's 502); 0: a port must be given.
    quint16 defaultPort = 0;
    // Only an address (or localhost) to listen at, never another host's name.
    bool listening = false;
};

// The endpoint text stands for; what is wrong with it otherwise. A host left out is
// loopback, 127.0.0.1.
std::optional<Endpoint> parseEndpoint(const QString& text, EndpointRules rules = {});
