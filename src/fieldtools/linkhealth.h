#pragma once

#include "master/responsetimes.h"
#include "modbus/replydecoder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

class FlowTap;
class SerialComm;

// The link's figures since the counters were last set back.
struct LinkFigures {
    qint64 sent = 0;                             // read requests written to the port
    qint64 decoded = 0;                          // whole replies decoded
    qint64 badCrc = 0;                           // replies rejected for their CRC,
    qint64 wrongStationOrFunction = 0;           // for another station or function,
    qint64 tooShort = 0;                         // or for ending before they were whole
    qint64 noReply = 0;                          // requests that got nothing back
    std::optional<double> lastMs, meanMs, p95Ms; // write to decoded reply

    qint64 rejected() const { return badCrc + wrongStationOrFunction + tooShort; }
};

// A read request written and not yet settled.
struct OpenRead {
    QElapsedTimer clock;
    qint64 bytes = 0; // arrived since it went out
    std::optional<ReadVerdict> rejected;
};

// Watches the window's reads without taking part in them: each read request
// written ends as decoded, rejected (the reason of its last rejected block, or too
// short when bytes came but never a receive event) or without a reply, once the
// next request goes out or NoReplyAfterMs have passed.
class LinkHealth : public QObject {
    Q_OBJECT
public:
    static constexpr int NoReplyAfterMs = 1000;

    LinkHealth(FlowTap& tap, SerialComm& comm, QObject* parent = nullptr);
    const LinkFigures& figures() const { return figures_; }

signals:
    void changed();

private:
    void onReadWritten();
    void onBlock(PendingKind pending, const ReplyEffects& effects);
    void onReset();
    void settle();

    std::optional<OpenRead> open_;
    QTimer deadline_;
    LinkFigures figures_;
    ResponseTimes times_;
};
