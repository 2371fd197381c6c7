#pragma once

class Form;
class MessageBoxes;
class SerialComm;
struct WindowState;

// The seams a handler works through: the controls, the shared state, the port
// and the message boxes.
struct Context {
    Form& form;
    WindowState& state;
    SerialComm& comm;
    MessageBoxes& boxes;
};
