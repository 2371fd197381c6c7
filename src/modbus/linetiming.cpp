/*
 * Rounds the line model's fractions of a millisecond up, so that no timeout undercuts it.
 */
#include "modbus/linetiming.h"

#include <cmath>

namespace linetime {

int timeoutMs(int baud, int replyBytes, int turnaroundMs)
{
    // 9600 baud, 7 reply bytes, 30 ms turnaround: 22.9 becomes 23, and 23 + 30 + 20 = 73.
    return int(std::ceil(transactionMs(baud, replyBytes, 0))) + turnaroundMs + AdapterLatencyMs;
}

int defaultTimeoutMs(int baud, int replyBytes)
{
    return timeoutMs(baud, replyBytes, TurnaroundAllowanceMs);
}

int leastResponseMs(int baud, int replyBytes)
{
    return int(std::ceil(bytesMs(modbus::RequestBytes + replyBytes, baud)));
}

} // namespace linetime
