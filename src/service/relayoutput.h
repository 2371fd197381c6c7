#pragma once

#include "control/outputaddress.h"
#include "master/busscheduler.h"

#include <QObject>
#include <optional>

// One output of a zone on a relay board of the sensors' bus, as the watch drives it. It
// is read before anything is written: after a start, a reload or the line's return the
// state found is taken, never learnt by toggling. Each switch is written channel by
// channel and read back at once; a read-back that disagrees, a board that does not
// answer or refuses, is the output's fault until a read agrees again: with the last
// command, for a relay that did not follow it.
class RelayOutput : public QObject {
    Q_OBJECT
public:
    RelayOutput(BusScheduler& bus, OutputAddress address, QObject* parent = nullptr);

    const OutputAddress& address() const { return address_; }
    // As last read back; nothing before the first read, after the line went, or in fault.
    std::optional<bool> state() const { return fault_.isEmpty() ? state_ : std::nullopt; }
    const QString& fault() const { return fault_; }
    bool busy() const { return busy_; }

    // Its channels asked; readBack follows.
    void read();
    // Each channel written, then all read back: switched, or a fault.
    void command(bool on);
    // The line went: what it stood at is not known until it is read again.
    void forget() { state_.reset(); }

signals:
    // A read of its own that agreed: what the output stands at, whoever switched it.
    void readBack(bool on);
    // A command read back as asked (no readBack for it).
    void switched(bool on);
    // A fault began, or its reason changed; cleared when a read agrees again.
    void faulted(const QString& why);
    void cleared();

private:
    void writeFrom(int channel, bool on);
    void readThen(std::optional<bool> asked);
    void fail(const QString& why);
    // What a board said of a request, in the fault's words.
    QString failure(const ModbusMaster::Outcome& o) const;

    BusScheduler& bus_;
    OutputAddress address_;
    std::optional<bool> state_;
    bool commanded_ = false; // the last command
    bool disagrees_ = false; // a read back that did not follow it
    QString fault_;
    bool busy_ = false;
};
