// Parameter and address commands: "设置", "执行" and "读地址".
#pragma once

struct Context;

// "设置" of row index: writes txtValue(index + 2) to register 0x0A, index + 1.
void cmdSetClick(Context& c, int index);
// "执行": moves the sensor at txtSetID(0) to the address in txtSetID(1).
void cmdChangeIDClick(Context& c);
// "读地址": asks a lone sensor for its address.
void cmdReadAddClick(Context& c);
