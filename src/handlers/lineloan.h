// Line loan: the window's line lent to a field tool, and given back as it was found.
#pragma once

#include "form/form.h"

#include <QString>
#include <functional>
#include <memory>

struct Context;

// Taking the line stops polling and closes the window's port; giving it back
// leaves the same port, baud rate, open or closed state, lamp and polling as it
// was found. The port's number and line settings are never touched, so the
// reopening is at the same port and rate, and polling goes on at its interval.
class LineLoan {
public:
    explicit LineLoan(Context& c);
    ~LineLoan();
    LineLoan(const LineLoan&) = delete;
    LineLoan& operator=(const LineLoan&) = delete;

    // The device the window's selected port entry stands for.
    QString device() const { return device_; }
    int baud() const { return baud_; }

private:
    Context& c_;
    QString device_;
    int baud_ = 0;
    bool wasOpen_ = false;
    bool wasPolling_ = false;
    Form::Lamp lamp_ = Form::Lamp::Green;
};

// How a field tool borrows the window's line: the line is back when the loan is gone.
struct LineLender {
    std::function<std::unique_ptr<LineLoan>()> lend;
    // Whether the window polls now, which a loan pauses.
    std::function<bool()> polling;
};

// The lender of the window's line.
LineLender lenderOf(Context& c);
