#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A lone QH74T20 sensor as seen from the bus: ten holding registers, function 3
// reads, function 6 parameter writes and the address change. Kept apart from
// the tool's own Modbus code on purpose, so that each checks the other.
class Sensor {
public:
    using Bytes = std::vector<uint8_t>;

    explicit Sensor(uint8_t address = 1);

    // The reply to one whole request frame, or nothing when a real device would
    // stay silent (bad CRC, another address).
    std::optional<Bytes> answer(const Bytes& request);

    uint8_t address() const { return address_; }
    // Answer the address change with the standard write echo (new address in byte 5)
    // instead of the sensor's own form (new address in byte 3 too).
    void setStandardEcho(bool on) { standardEcho_ = on; }
    // Acknowledge writes and address changes as usual, but keep everything as it was.
    void setIgnoreWrites(bool on) { ignoreWrites_ = on; }
    uint16_t reg(int i) const { return regs_.at(i); }
    void setReg(int i, uint16_t value) { regs_.at(i) = value; }

    static uint16_t crc(const uint8_t* bytes, size_t n);
    static void appendCrc(Bytes& frame);

private:
    Bytes exception(uint8_t function, uint8_t code) const;

    uint8_t address_ = 1;
    bool standardEcho_ = false;
    bool ignoreWrites_ = false;
    std::array<uint16_t, 10> regs_{};
};
