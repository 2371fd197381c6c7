#pragma once

#include "modbus/requests.h"

#include <QByteArray>
#include <QList>
#include <optional>

// A relay board's channels on the bus: coils (a write with function 5, FF00 on and 0000
// off, read with 1) or holding registers (a write with 6, 1 on and 0 off, read with 3).
enum class ChannelKind { Coil, Register };

Frame channelWrite(ChannelKind kind, int station, int channel, bool on);
Frame channelsRead(ChannelKind kind, int station, int first, int count);

// What a read of channels says each stands at, from its reply to channelsRead; nothing
// for a reply that does not check out or a register that is neither 0 nor 1, which no
// switch can be believed from.
std::optional<QList<bool>> channelsReadBack(const QByteArray& reply, ChannelKind kind, int station,
                                            int count);
