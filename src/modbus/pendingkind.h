#pragma once

#include <QtGlobal>

// Kind of reply the receive handler is to decode next; a signed 16-bit field in the window state.
enum PendingKind : qint16 {
    PendingNone = 0,
    PendingRead = 1,
    PendingChangeAddr = 5,
    PendingAddrReply = 6,
};
