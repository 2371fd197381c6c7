#pragma once

#include "master/line.h"

#include <memory>
#include <optional>

// The kinds of port a name can stand for: a serial device (a path or COMn as mapped),
// tcp://HOST:PORT (a serial server in transparent mode), modbus-tcp://HOST[:PORT] (a
// Modbus TCP gateway, port 502 by default), listen://[ADDR:]PORT (a DTU dials in;
// loopback unless ADDR is given; ?dtu-id=TEXT&dtu-heartbeat=TEXT).
bool isNetworkPort(const QString& name);

// What is wrong with a network port's name; nothing for a good one or a serial device.
std::optional<QString> networkPortError(const QString& name);

// The line a port's name stands for.
std::unique_ptr<Line> makeLine(const QString& name);

// A listen:// port with a DTU's registration and heartbeat folded into its name, as
// --dtu-id and --dtu-heartbeat give them.
QString withDtu(const QString& name, const QString& registration, const QString& heartbeat);
