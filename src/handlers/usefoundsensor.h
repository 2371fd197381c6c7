// Use a found sensor: the sensor the finder chose, applied to the window as a user would.
#pragma once

struct Context;

// Picks the sensor's baud rate in the baud list (reopening the port at it) and puts
// its address in "设备地址" and in the old-address box of the address change.
void useFoundSensor(Context& c, int station, int baud);
