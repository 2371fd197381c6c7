#pragma once

#include "line/porterror.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// What a kind of line is, as data, the same for every line of its kind.
struct LineTraits {
    // Bytes come with no silence between frames that could be seen (TCP splits and
    // merges them as it likes): a frame is found by its length and CRC alone.
    bool stream = false;
    // Time a network adds to each exchange, on top of the far line's.
    int latencyMs = 0;
    // A packet the far end sends between frames to say it is alive, to be left out.
    QByteArray heartbeat;
    // Whether the baud rate is set here; else it is the far line's, set on its server.
    bool setsBaud = true;
    // Whether the line is declared to hand each request back before its reply.
    bool echoes = false;
    // Whether the far end comes to the line when it will (a DTU), so that a line that
    // waits for it is its normal state, not a failure.
    bool waitsForPeer = false;
};

// What the tool talks to sensors over: RTU frames out, the bytes that come back as they
// come, in pieces of any size. One class for each kind of line (a serial port, a TCP
// stream to a serial server, a Modbus TCP gateway, a DTU that dials in); the Modbus
// master and the window's port do the rest alike on all of them.
//
// Lifecycle: open() at a baud rate (on a network line, the far line's rate, which
// cannot be set from here). A serial line is open, or has failed, when open() returns;
// a network line is Pending while it connects, or while it waits for its DTU to dial in,
// and then says opened() or openFailed(), never blocking. Then write() a frame at a time,
// written() once it has been handed on, received() for what comes back; lost() when the
// line fails, after which it is closed and may be opened again. A line that waits for
// its far end says opened() each time one comes to it after the last went.
class Line : public QObject {
    Q_OBJECT
public:
    enum class Opening { Open, Failed, Pending };

    explicit Line(LineTraits traits = {}, QObject* parent = nullptr)
        : QObject(parent), traits_(std::move(traits))
    {
    }

    virtual Opening open(int baud) = 0;
    // Closes the line, or gives up opening it: nothing is said of it afterwards.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray& frame) = 0;
    // Bytes that came before a request are nobody's reply.
    virtual void discardInput() = 0;
    // What has not gone out yet is dropped, where the line can tell.
    virtual void discardOutput() {}
    // Why the last opening failed, and what the system said of it, or of the line's loss.
    PortError error() const { return error_; }
    QString errorText() const { return errorText_; }
    // What kind of line it is (LineTraits).
    const LineTraits& traits() const { return traits_; }
    bool isStream() const { return traits_.stream; }
    int latencyMs() const { return traits_.latencyMs; }
    QByteArray heartbeat() const { return traits_.heartbeat; }
    bool setsBaud() const { return traits_.setsBaud; }
    bool echoes() const { return traits_.echoes; }
    bool waitsForPeer() const { return traits_.waitsForPeer; }

signals:
    void opened();
    void openFailed();
    void written();
    void received(const QByteArray& bytes);
    void lost(const QString& reason);
    // Something of the line its user should know, once: it works, not as asked.
    void notice(const QString& text);

protected:
    // The opening failed, and why.
    Opening failed(PortError error, const QString& text)
    {
        error_ = error;
        errorText_ = text;
        return Opening::Failed;
    }
    void clearError()
    {
        error_ = PortError::None;
        errorText_.clear();
    }

    LineTraits traits_;
    PortError error_ = PortError::None;
    QString errorText_;
};
