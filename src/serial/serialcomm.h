#pragma once

#include "line/line.h"
#include "line/portname.h"
#include "sensor/serialbus.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

// The window's one serial port, with the operations its handlers use: pick a
// port and line settings, open and close, mute or arm receive events at a byte
// threshold, discard and take waiting input, write a frame. Runs on the GUI
// thread and never blocks. Every setter is harmless while the port is closed.
//
// The port is any line an entry stands for (line/): a serial device, or a bus on the
// network as a virtual COM driver maps one (tcp://, modbus-tcp://, listen://). Opening a
// network port starts its connection, or its wait for the DTU; a connection that fails
// or drops is a port lost, and the baud rate is the server's.
class SerialComm : public QObject {
    Q_OBJECT
public:
    // Kinds of OnComm event.
    enum Event {
        comEvReceive = 2,
        comEventRxOver = 1008,   // input buffer full, bytes dropped
        comEventPortLost = 1100, // the device went away; the port has been closed
    };
    Q_ENUM(Event)

    // Input beyond this is dropped, so a device that floods the line costs nothing.
    static constexpr qsizetype InputBufferSize = 1024;

    explicit SerialComm(QObject* parent = nullptr);

    // Port n is the entry "COMn"; used at the next opening.
    void setCommPort(int n);
    int CommPort() const { return commPort_; }

    // The baud rate and the fixed framing; used at the next opening.
    void setSettings(const LineSettings& settings) { settings_ = settings; }
    LineSettings Settings() const { return settings_; }

    bool PortOpen() const;
    // Opening fails when the device is missing or held by someone else; returns false then.
    bool setPortOpen(bool open);

    // Input is always bytes and there are no send events: the handlers set these
    // as the original control wanted them, and they change nothing on the line.
    void setInputMode(int) {}
    void setSThreshold(int) {}

    // 0: Input takes every byte waiting; n > 0: at most n.
    void setInputLen(int len) { inputLen_ = len; }
    // Setting 0 discards everything waiting, what the OS holds included.
    void setInBufferCount(int count);
    int InBufferCount() const { return int(buffer_.size()); }
    // Setting 0 discards what has not gone out yet.
    void setOutBufferCount(int count);

    // n > 0: a receive event once at least n bytes wait; 0: no receive events.
    void setRThreshold(int threshold) { rThreshold_ = threshold; }
    int RThreshold() const { return rThreshold_; }

    // Writes the bytes in order; false when the port is closed or the write failed.
    bool setOutput(const QByteArray& bytes);
    // Takes the waiting bytes, oldest first (at most InputLen when that is above 0).
    QByteArray Input();

    // The device or network port the last opening used, whole, to open it again.
    QString deviceName() const { return port_.fullName(); }
    // Whether the open port is a network one, whose baud rate is set on its server.
    bool isNetwork() const { return port_.isNetwork(); }
    // Whether the open port is still being connected, or waits for its DTU to dial in.
    bool isWaiting() const { return PortOpen() && opening_; }
    bool waitsForADtu() const { return port_.kind == PortName::Kind::Listen; }
    bool isModbusTcp() const { return PortOpen() && port_.kind == PortName::Kind::ModbusTcp; }

signals:
    void OnComm(SerialComm::Event event);
    // Bytes came in from the line, before anything else is done with them.
    void bytesArrived(const QByteArray& bytes);
    // The port has been opened on device (as it is shown, a DTU's registration masked);
    // a network port's connection, or its DTU, may still be awaited (isWaiting).
    void opened(const QString& device);
    // A network port that was awaited is connected now.
    void connected();

private:
    void readIncoming(const QByteArray& data);
    void lose();
    void raise(Event event);
    void closeLine();

    std::unique_ptr<Line> line_;
    PortName port_;
    bool opening_ = false; // a network port's connection, or its DTU, is awaited
    bool up_ = false;
    QByteArray buffer_;
    LineSettings settings_;
    int commPort_ = 1;
    int inputLen_ = 0;
    int rThreshold_ = 0;
    bool overflowed_ = false;
    bool lost_ = false;
};
