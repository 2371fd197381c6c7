// Reading and polling: the read request of "单次" and of every tick.
#pragma once

struct Context;

// "单次", and every polling tick: one read of the registers in the MODBUS fields.
void comDoOnceClick(Context& c);
