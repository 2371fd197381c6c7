#pragma once

#include "modbus/requests.h"

// The four fields of the "MODBUS设置" frame as typed.
struct ReadFields {
    QString station;  // txtStationID
    QString function; // txtFunID
    QString start;    // txtStartID
    QString count;    // txtDataLength
};

// The read-registers request: station, function, 0, start, 0, count. The
// checks run in the order the user is told about them; fields that no frame
// byte can carry are refused rather than sent as 0.
Request readRegisters(const ReadFields& fields);

// A read of one holding register of a station with function 3, as the sweep and
// the command line ask it; oneRegisterValue (readreply.h) reads its reply.
Frame oneRegisterRead(int station, int reg);
