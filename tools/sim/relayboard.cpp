/*
 * Simulates a relay board that answers raw Modbus RTU frames. A request must pass the length, CRC
 * and station checks, then runs as a write or a read on one state flag per channel. Sensor's
 * static helpers supply the CRC both ways. An empty result means silence on the bus.
 */
#include "relayboard.h"

RelayBoard::Bytes RelayBoard::exception(uint8_t function, uint8_t code) const
{
    Bytes reply = {address_, uint8_t(function | 0x80), code};
    Sensor::appendCrc(reply);
    return reply;
}

std::optional<RelayBoard::Bytes> RelayBoard::answer(const Bytes& request)
{
    if (request.size() != 8 || Sensor::crc(request.data(), 6) != (request[6] | request[7] << 8))
        return std::nullopt;
    const uint8_t station = request[0];
    const uint8_t function = request[1];
    const int first = request[2] << 8 | request[3];
    const int value = request[4] << 8 | request[5];
    if (station != address_ && station != 0)
        return std::nullopt;
    const uint8_t readFunction = kind_ == Kind::Coil ? 1 : 3;
    const uint8_t writeFunction = kind_ == Kind::Coil ? 5 : 6;
    if (function == writeFunction) {
        // The value is checked before the channel, so a bad value for a channel out of range gets
        // code 3, not 2.
        const bool valid =
            kind_ == Kind::Coil ? (value == 0xFF00 || value == 0) : (value == 1 || value == 0);
        if (!valid)
            return station == 0 ? std::nullopt : std::optional(exception(function, 3));
        if (first >= channels())
            return station == 0 ? std::nullopt : std::optional(exception(function, 2));
        // A stuck channel keeps its state but the write is still echoed, so only a later read
        // shows it.
        if (!stuck_[size_t(first)])
            on_[size_t(first)] = value != 0;
        if (station == 0)
            return std::nullopt;
        return request;
    }
    if (station == 0)
        return std::nullopt;
    if (function != readFunction)
        return exception(function, 1);
    if (value == 0 || first + value > channels())
        return exception(function, 2);
    Bytes reply = {address_, function};
    if (kind_ == Kind::Coil) {
        reply.push_back(uint8_t((value + 7) / 8));
        for (int byte = 0; byte < (value + 7) / 8; ++byte) {
            uint8_t bits = 0;
            // The lowest channel goes in bit 0. Ten channels take (10 + 7) / 8 = 2 bytes, and the
            // second stops after two bits, leaving the rest zero.
            for (int bit = 0; bit < 8 && byte * 8 + bit < value; ++bit)
                bits |= uint8_t(on_[size_t(first + byte * 8 + bit)] ? 1 << bit : 0);
            reply.push_back(bits);
        }
    } else {
        reply.push_back(uint8_t(2 * value));
        for (int i = first; i < first + value; ++i) {
            reply.push_back(0);
            reply.push_back(on_[size_t(i)] ? 1 : 0);
        }
    }
    Sensor::appendCrc(reply);
    return reply;
}
