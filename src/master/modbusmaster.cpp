#include "master/modbusmaster.h"

#include "modbus/crc.h"

#include <QFileInfo>
#include <QModbusReply>
#include <QSerialPort>
#include <cmath>

namespace {

constexpr int TurnaroundMarginMs = 50;

// The reply as it came over the line. Its function code is the request's, as Qt's
// client matched it; the PDU's own is not read, as Qt 6.4 keeps an exception's
// code sign-extended, out of its enumeration's range.
QByteArray wholeReply(const QModbusReply& reply, quint8 function, bool exception)
{
    QByteArray frame;
    frame.append(char(reply.serverAddress()));
    frame.append(char(function | (exception ? QModbusPdu::ExceptionByte : 0)));
    frame.append(reply.rawResult().data());
    return withCrc(frame);
}

} // namespace

ModbusMaster::ModbusMaster(QObject* parent) : QObject(parent)
{
    client_.setNumberOfRetries(0);
    auto* port = qobject_cast<QSerialPort*>(client_.device());
    // The clock of a request starts when it has been handed to the port.
    connect(port, &QSerialPort::bytesWritten, this, [this] {
        if (current_ && !written_) {
            written_ = true;
            sentAt_.start();
        }
    });
    // Qt's client waits out bytes it cannot make a frame of, as it waits out silence;
    // that anything came at all tells garbage from silence.
    connect(port, &QSerialPort::readyRead, this, [this] { heard_ = true; });
    // A port whose device went away reports its error again and again while it stays
    // open, and Qt's client keeps it open: close it once, out of the port's own
    // notifier, which ends the request under way as failed.
    connect(&client_, &QModbusDevice::errorOccurred, this, [this](QModbusDevice::Error error) {
        const bool lost = error == QModbusDevice::ConnectionError ||
                          error == QModbusDevice::ReadError || error == QModbusDevice::WriteError;
        if (!lost || lost_ || !isOpen())
            return;
        lost_ = true;
        errorText_ = client_.errorString();
        QMetaObject::invokeMethod(
            this, [this] { client_.disconnectDevice(); }, Qt::QueuedConnection);
    });
}

ModbusMaster::~ModbusMaster()
{
    close();
}

ModbusMaster::PortError ModbusMaster::open(const QString& device, int baud)
{
    close();
    device_ = device;
    baud_ = baud;
    client_.setConnectionParameter(QModbusDevice::SerialPortNameParameter, device);
    client_.setConnectionParameter(QModbusDevice::SerialBaudRateParameter, baud);
    client_.setConnectionParameter(QModbusDevice::SerialParityParameter, QSerialPort::NoParity);
    client_.setConnectionParameter(QModbusDevice::SerialDataBitsParameter, QSerialPort::Data8);
    client_.setConnectionParameter(QModbusDevice::SerialStopBitsParameter, QSerialPort::OneStop);
    lost_ = false;
    if (client_.connectDevice() && client_.state() == QModbusDevice::ConnectedState) {
        errorText_.clear();
        return PortError::None;
    }
    errorText_ = client_.errorString();
    const auto* port = qobject_cast<QSerialPort*>(client_.device());
    const QSerialPort::SerialPortError error = port ? port->error() : QSerialPort::UnknownError;
    client_.disconnectDevice();
    const QFileInfo file(device);
    if (error == QSerialPort::DeviceNotFoundError || !file.exists())
        return PortError::Missing;
    // Qt reports a port held by someone else as a permission error too; the file's
    // own permissions tell the two apart.
    if (error == QSerialPort::PermissionError)
        return file.isReadable() && file.isWritable() ? PortError::Busy : PortError::NoPermission;
    return PortError::Other;
}

void ModbusMaster::close()
{
    // Closing abandons the request under way: its reply, aborted, calls back no one.
    if (current_) {
        current_->disconnect(this);
        current_->deleteLater();
    }
    current_.clear();
    delete ended_;
    if (client_.state() != QModbusDevice::UnconnectedState)
        client_.disconnectDevice();
}

bool ModbusMaster::isOpen() const
{
    return client_.state() == QModbusDevice::ConnectedState;
}

void ModbusMaster::setTimeout(int ms)
{
    client_.setTimeout(ms);
}

void ModbusMaster::setRetries(int retries)
{
    client_.setNumberOfRetries(retries);
}

void ModbusMaster::send(const Frame& frame, Done done)
{
    Frame sealed = frame;
    putCrc(sealed);
    const QModbusRequest request(QModbusPdu::FunctionCode(frame[1]),
                                 QByteArray(reinterpret_cast<const char*>(frame.data() + 2), 4));
    QModbusReply* reply = client_.sendRawRequest(request, frame[0]);
    if (!reply) {
        done({Outcome::Failed, {}, 0, 0});
        return;
    }
    // The last reply ended inside its own signal; it is safe to delete now, and
    // costs no posted event for each request.
    delete ended_;
    current_ = reply;
    written_ = false;
    heard_ = false;
    sentAt_.start(); // until the port says it has the bytes
    emit frameSent(toBytes(sealed));
    if (reply->isFinished()) { // broadcasts end at once
        finish(reply, frame[1], done);
        return;
    }
    connect(reply, &QModbusReply::finished, this,
            [this, reply, function = frame[1], done = std::move(done)] {
                finish(reply, function, done);
            });
}

void ModbusMaster::finish(QModbusReply* reply, quint8 function, const Done& done)
{
    ended_ = reply;
    if (current_ == reply)
        current_.clear();
    Outcome outcome;
    outcome.ms = sentAt_.nsecsElapsed() / 1e6;
    switch (reply->error()) {
    case QModbusDevice::NoError:
        outcome.kind = Outcome::Reply;
        outcome.frame = wholeReply(*reply, function, false);
        break;
    case QModbusDevice::ProtocolError:
        outcome.kind = Outcome::Exception;
        outcome.frame = wholeReply(*reply, function, true);
        outcome.exceptionCode = outcome.frame.size() > 2 ? quint8(outcome.frame[2]) : 0;
        break;
    case QModbusDevice::TimeoutError:
        outcome.kind =
            heard_ || !reply->intermediateErrors().isEmpty() ? Outcome::Garbled : Outcome::NoReply;
        break;
    default:
        outcome.kind = Outcome::Failed;
        break;
    }
    if (!outcome.frame.isEmpty())
        emit frameReceived(outcome.frame);
    done(outcome);
}

double ModbusMaster::lineMs(int bytes, int baud)
{
    return bytes * 10 * 1000.0 / baud;
}

int ModbusMaster::defaultTimeoutMs(int baud, int replyBytes)
{
    const double line =
        lineMs(8 + replyBytes, baud) + 2 * lineMs(4, baud); // 3.5 characters, rounded up
    return int(std::ceil(line)) + TurnaroundMarginMs;
}
