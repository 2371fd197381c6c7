#pragma once

#include "fieldtools/fieldtools.h"
#include "form/context.h"
#include "form/flowtap.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "form/windowstate.h"
#include "serial/serialcomm.h"

#include <QMainWindow>
#include <memory>

class PortTooltips;
class QLabel;
class QAction;

// The one window: the client area with its controls (602 x 463, named frmMain),
// the menus above it and the status bar below. It builds the controls, owns the
// state and the port, and wires each control's event to its handler.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Tests pass their own message boxes; by default they are real modal boxes.
    explicit MainWindow(std::unique_ptr<MessageBoxes> boxes = nullptr);
    ~MainWindow() override;

    QWidget* client() { return client_; }
    Form& form() { return form_; }
    WindowState& state() { return state_; }
    SerialComm& comm() { return comm_; }
    Context& context() { return context_; }
    FieldTools& tools() { return *tools_; }
    PortTooltips& portTooltips() { return *portTooltips_; }

    QAction* startLogAction;
    QAction* stopLogAction;
    QAction* exitAction;
    QAction* findSensorAction;
    QAction* busAction;
    QAction* trendAction;
    QAction* networkPortsAction;
    QAction* aboutAction;

    // Centred on the screen, as the window first appears.
    void centre();

private:
    void wire();
    void buildMenus();

    QWidget* client_;
    Form form_;
    WindowState state_;
    SerialComm comm_;
    std::unique_ptr<MessageBoxes> boxes_;
    FlowTap tap_;
    Context context_;
    FieldTools* tools_;
    PortTooltips* portTooltips_;
    QLabel* lineNote_ = nullptr;
    QString lineDevice_; // the port lineNote_ speaks of
    QLabel* identified_;
};
