// Start-up: the window's Load, before it is shown.
#pragma once

struct Context;

// Runs once before the window is shown: the baud list, the defaults, the serial
// component's set-up, and the selection of COM1, which opens it if it can.
void load(Context& c);
