#pragma once

#include "sensor.h"

#include <cstdint>
#include <optional>
#include <vector>

// A Modbus RTU relay board as cheap ones are: 4, 8 or 16 channels, each a coil
// (function 5 with FF00 or 0000, read with 1) or, on boards that use registers, a
// holding register (function 6 with 1 or 0, read with 3). Kept apart from the tool's
// own Modbus code on purpose, as the sensor is.
class RelayBoard {
public:
    enum class Kind { Coil, Register };
    using Bytes = Sensor::Bytes;

    RelayBoard(uint8_t address, Kind kind, int channels)
        : address_(address), kind_(kind), on_(size_t(channels)), stuck_(size_t(channels))
    {
    }

    // The reply to one whole request frame, or nothing when a real board would stay
    // silent (bad CRC, another address, a broadcast it carries out).
    std::optional<Bytes> answer(const Bytes& request);

    uint8_t address() const { return address_; }
    int channels() const { return int(on_.size()); }
    bool on(int channel) const { return on_.at(size_t(channel)); }
    // A hand on the board's own buttons.
    void set(int channel, bool on) { on_.at(size_t(channel)) = on; }
    // A relay that acknowledges a write and stays as it is: a welded contact.
    void setStuck(int channel, bool stuck) { stuck_.at(size_t(channel)) = stuck; }

private:
    Bytes exception(uint8_t function, uint8_t code) const;

    uint8_t address_;
    Kind kind_;
    std::vector<bool> on_;
    std::vector<bool> stuck_;
};
