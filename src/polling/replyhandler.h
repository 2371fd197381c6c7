#pragma once

struct Context;

// Every event of the serial component: counted; a receive event's bytes are
// shown and decoded by the kind of reply expected.
void MSComm1OnComm(Context& c);
