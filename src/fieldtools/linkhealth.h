#pragma once

#include "master/responsetimes.h"
#include "modbus/readreply.h"
#include "modbus/replydecoder.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <optional>

class FlowTap;
class SerialComm;

// The link's figures since the port was opened on this device, or since they were
// last cleared: the read requests written to the port, by how each ended (replies:
// whole replies decoded, late ones included).
struct LinkFigures : ReplyCounts {
    qint64 sent = 0;
    qint64 late = 0;                             // replies that came after a newer request
    std::optional<double> lastMs, meanMs, p95Ms; // write to decoded reply
};

// Watches the window's reads without taking part in them. Each read request written
// waits for its reply. A block the window handles answers, in order, the oldest
// request that is old enough for its reply to have crossed the line and not older
// than replies here take (twice the mean, or 50 ms more); failing that, the newest
// one old enough; on a line quicker than its baud rate (a pseudo-terminal), the
// oldest. Requests before the one answered end without a reply; a reply to a
// request that is no longer the newest is counted as late, timed from its own
// request, never as a quick reply to a newer one. A request ends as rejected by the
// shared classification of its block, or of the bytes that came for it when no
// block came within NoReplyAfterMs.
class LinkHealth : public QObject {
    Q_OBJECT
public:
    static constexpr int NoReplyAfterMs = 1000;

    LinkHealth(FlowTap& tap, SerialComm& comm, QObject* parent = nullptr);
    const LinkFigures& figures() const { return figures_; }
    // "清零": the figures start again from nothing.
    void clear();
    // A request another master of the window's line (the bus watch) sent, each frame by
    // how it ended, and a late reply it saw: the line's health is all of its traffic.
    void countExchange(const QList<ReplyClass>& sent, double ms);
    void countLate();

signals:
    void changed();
    // A read request has ended, answered by a decoded reply or not.
    void settled(const ReadSent& sent, bool decoded);

private:
    struct OpenRead {
        ReadSent sent;
        int count = 0;
        QElapsedTimer clock;
        QByteArray bytes; // arrived while it was the one being answered
    };

    void onReadWritten(const ReadSent& sent, int count);
    void onBytes(const QByteArray& bytes);
    void onBlock(const ReadSent& sent, const QByteArray& block, const ReplyEffects& effects);
    void onOpened(const QString& device);
    void expire();
    // The request an arrival answers, for an exchange that takes replyLineMs on the line.
    std::deque<OpenRead>::iterator answered(double replyLineMs);
    // Ends every request before it as without a reply, or by what came for it.
    void settleBefore(std::deque<OpenRead>::iterator it);
    void settle(const OpenRead& read, ReplyClass how);
    void decoded(const OpenRead& read, bool late);
    int baud() const;

    SerialComm& comm_;
    std::deque<OpenRead> open_;
    QTimer deadline_;
    LinkFigures figures_;
    ResponseTimes times_;
    QString device_;
};
