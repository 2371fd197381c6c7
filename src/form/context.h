#pragma once

class FlowTap;
class Form;
class MessageBoxes;
class SerialComm;
struct WindowState;

// The seams a handler works through: the controls, the shared state, the port,
// the message boxes, and the tap that tells listeners what the flow did.
struct Context {
    Form& form;
    WindowState& state;
    SerialComm& comm;
    MessageBoxes& boxes;
    FlowTap& tap;
};
