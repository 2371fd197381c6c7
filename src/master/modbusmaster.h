#pragma once

#include "master/porterror.h"
#include "modbus/readreply.h"
#include "modbus/requests.h"

#include <QElapsedTimer>
#include <QModbusRtuSerialClient>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QModbusReply;
class QSerialPort;

// The Modbus RTU master of the field tools, the bus and the command line: one
// conversation at a time over Qt's RTU client, which keeps the response timeout and
// the silence between frames. Requests are the core's frames, so they are byte for
// byte the window's. Retries are sent by the master itself, so that every frame that
// goes out is seen, and the bytes that come back are taken as they came over the
// line, so that what is shown of them is real.
class ModbusMaster : public QObject {
    Q_OBJECT
public:
    using PortError = ::PortError;

    // How a request ended.
    struct Outcome {
        enum Kind {
            Reply,     // a whole reply with a right CRC from the station asked
            Exception, // the station answered with a Modbus exception
            NoReply,   // nothing came back within the timeout, not even garbage
            Garbled,   // bytes came, but never a whole reply that checked out
            Failed,    // the port failed, and has been closed
            Broadcast, // sent to station 0: every sensor hears it, none answers
        };
        Kind kind = NoReply;
        QByteArray frame; // the reply as it came over the line, station to CRC
        quint8 exceptionCode = 0;
        double ms = 0;          // from the last frame handed to the port to its reply
        QList<ReplyClass> sent; // how each frame sent ended, retries included, in order
    };
    using Done = std::function<void(const Outcome&)>;

    // Qt's client ignores a response timeout below this and keeps the one it had.
    static constexpr int ClientMinimumTimeoutMs = 10;

    explicit ModbusMaster(QObject* parent = nullptr);
    ~ModbusMaster() override;

    // Opens device at baud, no parity, 8 data bits, 1 stop bit.
    PortError open(const QString& device, int baud);
    void close();
    bool isOpen() const;
    QString device() const { return device_; }
    int baud() const { return baud_; }
    // What the last failed opening reported.
    QString errorText() const { return errorText_; }

    // Response timeout, from a frame handed to the port to the end of its reply; at
    // least ClientMinimumTimeoutMs.
    void setTimeout(int ms);
    // Frames sent again after a timeout, beyond the first.
    void setRetries(int retries) { retries_ = retries; }

    // Sends the request in bytes 0..5 of frame (the CRC is added on the line) and
    // calls done once, when it ends. One request at a time.
    void send(const Frame& frame, Done done);
    bool isBusy() const { return !current_.isNull(); }

    // A request and its reply on the line, the silences around them, and a margin for
    // the sensor's turnaround and a USB adapter's latency.
    static int defaultTimeoutMs(int baud, int replyBytes);
    // The least timeout worth setting: what Qt's client honours, and no less than a
    // request and its reply take on the line.
    static int minimumTimeoutMs(int baud, int replyBytes);
    // The silence Qt's client keeps before each frame at a baud rate (3.5 characters
    // of 11 bits, at least 2 ms).
    static int interFrameDelayMs(int baud);

signals:
    // Every frame as it goes out, retries included.
    void frameSent(const QByteArray& frame);
    // Bytes as they came over the line: accepted when they made the reply to the
    // request under way, else rejected (garbage, a bad CRC, another station's answer,
    // bytes after the request ended).
    void bytesReceived(const QByteArray& bytes, bool accepted);

private:
    void attempt();
    void finish(QModbusReply* reply);
    // The bytes Qt's client has read since the last take, and any still waiting.
    QByteArray take();
    void endAttempt(ReplyClass how, const QByteArray& frame);
    QSerialPort* port() const;

    QModbusRtuSerialClient client_;
    QPointer<QModbusReply> current_;
    QPointer<QModbusReply> ended_;
    Frame frame_{};
    Done done_;
    int retries_ = 0;
    QList<ReplyClass> attempts_;
    QByteArray heard_; // of the frame under way
    QElapsedTimer sentAt_;
    bool written_ = false;
    bool lost_ = false; // the device went away; the port is being closed
    QString device_;
    int baud_ = 0;
    QString errorText_;
};
