/*
 * Plays a Modbus sensor, turning one request frame into one reply frame or silence. Length and CRC
 * are checked first, then the station decides: the 250 query, the broadcast, and last the sensor's
 * own address with reads, parameter writes and the address change. Registers and address persist
 * between calls, so a write shapes later replies.
 */
#include "sensor.h"

Sensor::Sensor(uint8_t address) : address_(address)
{
    // illuminance, output current, range coefficient, offset, unused,
    // DA minimum, DA maximum, display minimum, display maximum, decimal point
    regs_ = {0, 400, 10000, 0, 20000, 813, 4065, 0, 65535, 1};
}

uint16_t Sensor::crc(const uint8_t* bytes, size_t n)
{
    // Bitwise CRC-16 as Modbus RTU uses it: start at FFFF, shift right, XOR A001 when the bit
    // shifted out is 1.
    uint16_t reg = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        reg ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            reg = (reg & 1) ? (reg >> 1) ^ 0xA001 : reg >> 1;
    }
    return reg;
}

void Sensor::appendCrc(Bytes& frame)
{
    const uint16_t c = crc(frame.data(), frame.size());
    // Low byte first, the order in which answer() reads the end of a request.
    frame.push_back(c & 0xFF);
    frame.push_back(c >> 8);
}

Sensor::Bytes Sensor::exception(uint8_t function, uint8_t code) const
{
    Bytes reply = {address_, uint8_t(function | 0x80), code};
    appendCrc(reply);
    return reply;
}

std::optional<Sensor::Bytes> Sensor::answer(const Bytes& request)
{
    if (request.size() != 8 || crc(request.data(), 6) != (request[6] | request[7] << 8))
        return std::nullopt;
    const uint8_t station = request[0];
    const uint8_t function = request[1];
    const int reg = request[2] << 8 | request[3];
    const int value = request[4] << 8 | request[5];

    // Device 250 reaches whoever is alone on the line; it answers with its own address.
    if (station == 250 && function == 3) {
        Bytes reply = {address_, 3, 2, 0, address_};
        appendCrc(reply);
        return reply;
    }
    // Station 0 is a broadcast: every sensor carries out a parameter write, none answers.
    if (station == 0) {
        // Addresses 0A01 to 0A08 map to registers 2 to 9, so 0A03 lands in index 4.
        if (function == 6 && reg >= 0x0A01 && reg <= 0x0A08 && !ignoreWrites_)
            regs_[reg - 0x0A01 + 2] = uint16_t(value);
        return std::nullopt;
    }
    if (station != address_)
        return std::nullopt;

    if (function == 3) {
        if (value == 0 || value > 10 || reg + value > int(regs_.size()))
            return exception(function, 2);
        Bytes reply = {address_, 3, uint8_t(2 * value)};
        for (int i = reg; i < reg + value; ++i) {
            reply.push_back(regs_[i] >> 8);
            reply.push_back(regs_[i] & 0xFF);
        }
        appendCrc(reply);
        return reply;
    }
    if (function == 6 && reg >= 0x0A01 && reg <= 0x0A08) {
        if (!ignoreWrites_)
            regs_[reg - 0x0A01 + 2] = uint16_t(value);
        return request;
    }
    if (function == 6 && reg == 0x0B00) {
        const uint8_t next = value & 0xFF;
        if (next == 0 || next > 250)
            return exception(function, 3);
        if (!ignoreWrites_)
            address_ = next;
        if (standardEcho_)
            return request;
        // This form already comes from the new address: a move to 5 gives 05 06 0B 05 00 05 before
        // the CRC. The standard echo above still carries the station the request was sent to.
        Bytes reply = {next, 6, 0x0B, next, 0, next};
        appendCrc(reply);
        return reply;
    }
    return exception(function, 1);
}
