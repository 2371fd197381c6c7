// Reading and polling: "循环", "停止" and the timer's tick.
#pragma once

struct Context;

// "循环": both counters to 1, then the interval checks, then the timer.
void cmdOneMClick(Context& c);
// "停止".
void cmdStopOnceClick(Context& c);
// A tick of Timer2: repair the count field, wrap the send counter, read when ready.
void Timer2Timer(Context& c);
