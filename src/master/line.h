#pragma once

#include "master/porterror.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// What the master talks over: RTU frames out, the bytes that come back as they come,
// in pieces of any size. One class for each kind of line (a serial port, a TCP stream
// to a serial server, a Modbus TCP gateway, a DTU that dials in); the master does the
// rest (framing, timing, matching replies to requests) alike on all of them.
//
// Lifecycle: open() at a baud rate (on a network line, the far line's rate, which
// cannot be set from here); then write() a frame at a time, written() once it has been
// handed on, received() for what comes back; lost() when the line fails, after which
// it is closed and may be opened again. A line that waits for its far end to come to
// it says ready() when it has.
class Line : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual PortError open(int baud) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void write(const QByteArray& frame) = 0;
    // Bytes that came before a request are nobody's reply.
    virtual void discardInput() = 0;
    // What the system said of the last failure to open, or of the line's loss.
    QString errorText() const { return errorText_; }
    // Bytes come with no silence between frames that could be seen (TCP splits and
    // merges them as it likes): a frame is found by its length and CRC alone.
    virtual bool isStream() const { return false; }
    // Time a network adds to each exchange, on top of the far line's.
    virtual int latencyMs() const { return 0; }
    // A packet the far end sends between frames to say it is alive, to be left out.
    virtual QByteArray heartbeat() const { return {}; }
    // Whether the baud rate is set here; else it is the far line's, set on its server.
    virtual bool setsBaud() const { return true; }
    // Whether the line is declared to hand each request back before its reply.
    virtual bool echoes() const { return false; }

signals:
    void written();
    void received(const QByteArray& bytes);
    void lost(const QString& reason);
    void ready();

protected:
    QString errorText_;
};
