#pragma once

#include "context.h"
#include "form.h"
#include "messageboxes.h"
#include "serialcomm.h"
#include "windowstate.h"

#include <QWidget>
#include <memory>

// The one window: builds the controls, owns the state and the port, and wires
// each control's event to its handler.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // Tests pass their own message boxes; by default they are real modal boxes.
    explicit MainWindow(std::unique_ptr<MessageBoxes> boxes = nullptr);

    Form& form() { return form_; }
    WindowState& state() { return state_; }
    SerialComm& comm() { return comm_; }
    Context& context() { return context_; }

    // Centred on the screen, as the window first appears.
    void centre();

private:
    void wire();

    Form form_;
    WindowState state_;
    SerialComm comm_;
    std::unique_ptr<MessageBoxes> boxes_;
    Context context_;
};
