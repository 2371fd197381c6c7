#pragma once

#include "modbus/protocol.h"

// How long things take on the sensor's line: one model for the master, the bus, the
// window's link figures, the sweep's estimate and the benchmark.
//
// A character is what the line really carries at no parity, 8 data bits and 1 stop
// bit: 10 bits with its start bit. Modbus counts 11 bits a character because its
// RTU framing has a parity bit or a second stop bit; this sensor's framing has
// neither, so an 11-bit character would time frames the line never sends and set a
// silence the sensor does not need. The silence that ends a frame (t3.5) is 3.5 of
// these characters, and 1.75 ms above 19200 baud, as Modbus fixes it there.
namespace linetime {

inline constexpr int CharacterBits = 10;
inline constexpr double SilenceCharacters = 3.5;
inline constexpr double FastLineSilenceMs = 1.75;
inline constexpr int FastLineBaud = 19200;

// A sensor's own time to answer, from the end of a request to the start of its reply,
// that the default timeout waits for, and the latency of a USB adapter on top.
inline constexpr int TurnaroundAllowanceMs = 100;
inline constexpr int AdapterLatencyMs = 20;

constexpr double characterMs(int baud)
{
    return CharacterBits * 1000.0 / baud;
}

// Time on the line of a number of bytes.
constexpr double bytesMs(double bytes, int baud)
{
    return bytes * characterMs(baud);
}

// t3.5: the silence that ends a frame.
constexpr double silenceMs(int baud)
{
    return baud > FastLineBaud ? FastLineSilenceMs : SilenceCharacters * characterMs(baud);
}

// One request and its reply on the line: the request, the silence that ends it, the
// sensor's turnaround, the reply and the silence after it.
constexpr double transactionMs(int baud, int replyBytes, double turnaroundMs)
{
    return bytesMs(modbus::RequestBytes + replyBytes, baud) + 2 * silenceMs(baud) + turnaroundMs;
}

// From a request handed to the port to the end of its reply, for a sensor whose
// turnaround is up to turnaroundMs, behind a USB adapter: whole milliseconds.
int timeoutMs(int baud, int replyBytes, int turnaroundMs);

// The response timeout a master waits by default: a turnaround of up to
// TurnaroundAllowanceMs.
int defaultTimeoutMs(int baud, int replyBytes);

// No reply can end sooner than this after its request was handed to the port: the
// request and the reply on the line, in whole milliseconds rounded up.
int leastResponseMs(int baud, int replyBytes);

} // namespace linetime
