#pragma once

// What the command line exits with.
enum ExitCode {
    ExitOk = 0,
    ExitFailed = 1,        // the sensor refused the request (a Modbus exception)
    ExitUsage = 2,         // bad arguments, or a value the window would refuse
    ExitNoReply = 3,       // no reply, or only garbled ones
    ExitVerify = 4,        // written, but not read back as written
    ExitPort = 5,          // the port is missing, busy or not ours to open
    ExitInterrupted = 130, // Ctrl-C cut a sweep short
};
