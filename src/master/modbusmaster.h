#pragma once

#include "master/porterror.h"
#include "modbus/requests.h"

#include <QElapsedTimer>
#include <QModbusRtuSerialClient>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

class QModbusReply;

// The Modbus RTU master of the field tools and the command line: one
// conversation at a time over Qt's RTU client, which keeps the queue, the
// response timeout, the retries and the silence between frames. Requests are
// the core's frames, so they are byte for byte the window's.
class ModbusMaster : public QObject {
    Q_OBJECT
public:
    using PortError = ::PortError;

    // How a request ended.
    struct Outcome {
        enum Kind {
            Reply,     // a whole reply with a right CRC from the station asked
            Exception, // the station answered with a Modbus exception
            NoReply,   // nothing whole came back within the timeout, not even garbage
            Garbled,   // bytes came, but never a whole reply that checked out
            Failed,    // the port failed, and has been closed
        };
        Kind kind = NoReply;
        QByteArray frame; // the reply as it came over the line, station to CRC
        quint8 exceptionCode = 0;
        double ms = 0; // from the request handed to the port to the reply
    };
    using Done = std::function<void(const Outcome&)>;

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

    // Response timeout; Qt's client takes no less than 10 ms.
    void setTimeout(int ms);
    // Requests sent again after a timeout, beyond the first.
    void setRetries(int retries);

    // Sends the request in bytes 0..5 of frame (the CRC is added on the line) and
    // calls done once, when it ends. One request at a time.
    void send(const Frame& frame, Done done);
    bool isBusy() const { return !current_.isNull(); }

    // Time on the line of a number of bytes at a baud rate, 10 bits a byte.
    static double lineMs(int bytes, int baud);
    // A request and its reply on the line, the silences around them, and a margin for
    // the sensor's turnaround and a USB adapter's latency.
    static int defaultTimeoutMs(int baud, int replyBytes);

signals:
    // Every frame, as hex text shows it: the request as it went out, the reply as it came in.
    void frameSent(const QByteArray& frame);
    void frameReceived(const QByteArray& frame);

private:
    void finish(QModbusReply* reply, quint8 function, const Done& done);

    QModbusRtuSerialClient client_;
    QPointer<QModbusReply> current_;
    QPointer<QModbusReply> ended_;
    QElapsedTimer sentAt_;
    bool written_ = false;
    bool heard_ = false;
    bool lost_ = false; // the device went away; the port is being closed
    QString device_;
    int baud_ = 0;
    QString errorText_;
};
