// The line's times as the tool models them, for the benchmark's targets: one model for
// the tool and for what it is measured against.
//   bench-linemodel BAUD  ->  {"byte_ms":..., "silence_ms":..., ...}

#include "master/scanner.h"
#include "modbus/linetiming.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    const int baud = argc > 1 ? std::atoi(argv[1]) : 9600;
    if (baud <= 0)
        return 2;
    constexpr int SimulatorTurnaroundMs = 2; // the simulator's, when it paces its replies
    std::printf("{\"byte_ms\": %.6f, \"silence_ms\": %.6f, \"sweep_timeout_ms\": %d, "
                "\"watch_timeout_ms\": %d, \"transaction_ms\": %.6f, \"exchange_ms\": %.6f, "
                "\"turnaround_ms\": %d}\n",
                linetime::bytesMs(1, baud), linetime::silenceMs(baud),
                Scanner::automaticTimeoutMs(baud),
                linetime::defaultTimeoutMs(baud, modbus::readReplyBytes(10)),
                linetime::transactionMs(baud, modbus::readReplyBytes(10), 0),
                linetime::transactionMs(baud, modbus::readReplyBytes(10), SimulatorTurnaroundMs),
                SimulatorTurnaroundMs);
    return 0;
}
