// Port control: choosing, opening and closing the window's port.
#pragma once

#include "sensor/serialbus.h"

struct Context;
struct WindowState;

// What every handler gives the port as its line settings: CommRate, then the fixed framing.
LineSettings lineSettings(const WindowState& state);

// Picking a port: close, take the new port number, open at the current rate.
// Failures pass without a word; with no entry selected, "请选择端口".
void Combo1Click(Context& c);
// Picking a baud rate: reopen an open port at the new rate.
void Combo2Click(Context& c);
// "打开串口": (re)open; a failure shows the red lamp and a warning.
void cmdComClick(Context& c);
// "关闭串口".
void Command1Click(Context& c);
// Picks that baud rate from the list as a user would, running the baud-rate selection.
void pickBaud(Context& c, int baud);
// A receive event for every byte, bytes read as bytes.
void OpenOnComm(Context& c);
