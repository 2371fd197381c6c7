#pragma once

// A request through the master, waited for as a command waits for it.

#include "master/modbusmaster.h"

#include <QTest>

inline ModbusMaster::Outcome ask(ModbusMaster& master, const Frame& frame)
{
    ModbusMaster::Outcome outcome;
    bool done = false;
    master.send(frame, [&](const ModbusMaster::Outcome& o) {
        outcome = o;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 10000);
    return outcome;
}
