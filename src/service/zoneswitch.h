#pragma once

#include "control/outputaddress.h"

#include <QObject>
#include <QString>
#include <optional>

// One output of a zone as the watch drives it, wherever it is switched (a relay board on
// the bus, a switch on the broker). What it stands at is learnt before anything is
// written: after a start, a reload or the line's return the state found is taken, never
// learnt by toggling. Each command is confirmed (read back, or said by the far end); one
// that is not, or an output that cannot be asked, is its fault until it can be believed
// again: for a command it did not follow, once it stands as commanded.
class ZoneSwitch : public QObject {
    Q_OBJECT
public:
    explicit ZoneSwitch(OutputAddress address, QObject* parent = nullptr)
        : QObject(parent), address_(std::move(address))
    {
    }

    const OutputAddress& address() const { return address_; }
    // As last learnt; nothing before, after the line or broker went, or in fault.
    std::optional<bool> state() const { return fault_.isEmpty() ? state_ : std::nullopt; }
    const QString& fault() const { return fault_; }
    bool busy() const { return busy_; }

    // What it stands at, asked; readBack follows (or a fault).
    virtual void read() = 0;
    // Switched, then confirmed: switched follows (or a fault).
    virtual void command(bool on) = 0;
    // What it stood at is not known until it is learnt again.
    void forget() { state_.reset(); }

signals:
    // Learnt, not after a command of ours: what it stands at, whoever switched it.
    void readBack(bool on);
    // A command confirmed as asked (no readBack for it).
    void switched(bool on);
    // A fault began, or its reason changed; cleared when it can be believed again.
    void faulted(const QString& why);
    void cleared();

protected:
    // A command under way.
    void begin(bool on)
    {
        busy_ = true;
        commanded_ = on;
    }
    // What it was found to stand at; asked: the command it answers.
    void found(bool on, std::optional<bool> asked);
    void fail(const QString& why);
    void setBusy(bool busy) { busy_ = busy; }

private:
    OutputAddress address_;
    std::optional<bool> state_;
    bool commanded_ = false; // the last command
    bool disagrees_ = false; // a confirmation that did not follow it
    QString fault_;
    bool busy_ = false;
};
