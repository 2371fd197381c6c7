#pragma once

#include "modbus/pendingkind.h"

#include <QString>
#include <QtGlobal>

// What the handlers share. Zero, false or empty when the window is created.
struct WindowState {
    qint16 CommNum = 0;                   // n of the selected entry "COMn"
    qint16 CommRate = 0;                  // baud rate
    qint32 HiByte = 0;                    // low-order byte of the last CRC (sent first)
    quint8 LoByte = 0;                    // high-order byte of the last CRC (sent second)
    bool PortReady = false;               // the polling tick may send
    PendingKind PendingCmd = PendingNone; // the reply expected
    qint16 ReplyLen = 0;                  // expected reply length in bytes
    QString SendText;                     // hex text of the last frame built
    qint32 RecvCount = 0;                 // serial events handled

    // The fields of the last read request written, so that its reply is checked
    // against what was asked and lands in the boxes of the registers it came from.
    quint8 ReadStation = 0;
    quint8 ReadFunction = 0;
    quint8 ReadStart = 0;
};
