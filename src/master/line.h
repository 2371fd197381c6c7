#pragma once

#include "master/porterror.h"

#include <QByteArray>
#include <QObject>
#include <QString>

// What the master talks over: RTU frames out, the bytes that come back as they come,
// in pieces of any size. One class for each kind of line; the master does the rest
// (framing, timing, matching replies to requests) alike on all of them.
//
// Lifecycle: open() at a baud rate; then write() a frame at a time, written() once it
// has been handed on, received() for what comes back; lost() when the line fails,
// after which it is closed and may be opened again.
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

signals:
    void written();
    void received(const QByteArray& bytes);
    void lost(const QString& reason);

protected:
    QString errorText_;
};
