#pragma once

#include "master/busscheduler.h"
#include "service/zoneswitch.h"

// A zone's output on a relay board of the sensors' bus: written channel by channel,
// then all its channels read back at once; a board that does not answer or refuses, or
// channels that stand apart, are its fault.
class RelayOutput : public ZoneSwitch {
    Q_OBJECT
public:
    RelayOutput(BusScheduler& bus, OutputAddress address, QObject* parent = nullptr);

    void read() override;
    void command(bool on) override;

private:
    void writeFrom(int channel, bool on);
    void readThen(std::optional<bool> asked);
    // What a board said of a request, in the fault's words.
    QString failure(const ModbusMaster::Outcome& o) const;

    BusScheduler& bus_;
};
