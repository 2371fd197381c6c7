#pragma once

#include "modbus/pendingkind.h"
#include "modbus/replydecoder.h"

#include <QObject>

// What the window's own flow tells those who only listen to it (the link's
// figures, the log, the trend). Raised by the handlers after they have done
// their work; nothing the listeners do feeds back into the flow.
class FlowTap : public QObject {
    Q_OBJECT
signals:
    // A read request has been written to the port.
    void readWritten(const ReadSent& sent, int count);
    // A receive event's block, decoded under the kind of reply expected.
    void blockHandled(PendingKind pending, const ReadSent& sent, const QByteArray& block,
                      const ReplyEffects& effects);
};
