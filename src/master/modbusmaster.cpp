#include "master/modbusmaster.h"

#include "modbus/crc.h"
#include "sensor/line.h"

#include <QFileInfo>
#include <QModbusReply>
#include <QSerialPort>
#include <cmath>

namespace {

constexpr int TurnaroundMarginMs = 50;
constexpr int RequestBytes = 8;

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
    QSerialPort* serial = port();
    // The clock of a frame starts when it has been handed to the port.
    connect(serial, &QSerialPort::bytesWritten, this, [this] {
        if (current_ && !written_) {
            written_ = true;
            sentAt_.start();
        }
    });
    // Qt's client reads the port first; whatever it read is taken back here, so that
    // garbage is told from silence and shown as it came.
    connect(serial, &QSerialPort::readyRead, this, [this] {
        const QByteArray bytes = take();
        if (bytes.isEmpty())
            return;
        if (current_)
            heard_ += bytes;
        else
            emit bytesReceived(bytes, false); // too late for any request
    });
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

QSerialPort* ModbusMaster::port() const
{
    return qobject_cast<QSerialPort*>(client_.device());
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
    // Qt's client only ever lengthens its silence between frames: a sweep from 2400
    // baud would keep 2400's silence at every later rate. Each rate gets its own.
    client_.setInterFrameDelay(0);
    lost_ = false;
    if (client_.connectDevice() && client_.state() == QModbusDevice::ConnectedState) {
        errorText_.clear();
        // What Qt's client reads stays in the port's buffer until take() has seen it.
        port()->startTransaction();
        return PortError::None;
    }
    errorText_ = client_.errorString();
    const QSerialPort::SerialPortError error = port() ? port()->error() : QSerialPort::UnknownError;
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
    done_ = nullptr;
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
    client_.setTimeout(std::max(ms, ClientMinimumTimeoutMs));
}

QByteArray ModbusMaster::take()
{
    QSerialPort* serial = port();
    if (!serial->isTransactionStarted())
        return QByteArray();
    serial->rollbackTransaction();
    const QByteArray bytes = serial->readAll();
    serial->startTransaction();
    return bytes;
}

void ModbusMaster::send(const Frame& frame, Done done)
{
    frame_ = frame;
    done_ = std::move(done);
    attempts_.clear();
    attempt();
}

void ModbusMaster::attempt()
{
    Frame sealed = frame_;
    putCrc(sealed);
    const QModbusRequest request(QModbusPdu::FunctionCode(frame_[1]),
                                 QByteArray(reinterpret_cast<const char*>(frame_.data() + 2), 4));
    QModbusReply* reply = client_.sendRawRequest(request, frame_[0]);
    if (!reply) {
        attempts_ << ReplyClass::NoReply;
        const Done done = std::exchange(done_, nullptr);
        done({Outcome::Failed, {}, 0, 0, attempts_});
        return;
    }
    // The last reply ended inside its own signal; it is safe to delete now, and
    // costs no posted event for each request.
    delete ended_;
    current_ = reply;
    written_ = false;
    heard_.clear();
    sentAt_.start(); // until the port says it has the bytes
    emit frameSent(toBytes(sealed));
    connect(reply, &QModbusReply::finished, this, [this, reply] { finish(reply); });
}

void ModbusMaster::endAttempt(ReplyClass how, const QByteArray& frame)
{
    attempts_ << how;
    // Whatever came besides the reply was rejected: garbage before it, or all of it.
    const qsizetype rest = heard_.size() - (frame.isEmpty() ? 0 : frame.size());
    if (rest > 0)
        emit bytesReceived(heard_.first(rest), false);
    if (!frame.isEmpty())
        emit bytesReceived(frame, true);
}

void ModbusMaster::finish(QModbusReply* reply)
{
    ended_ = reply;
    if (current_ == reply)
        current_.clear();
    heard_ += take(); // what Qt's client read on the way to this end
    const quint8 station = frame_[0];
    const quint8 function = frame_[1];
    Outcome outcome;
    outcome.ms = sentAt_.nsecsElapsed() / 1e6;
    switch (reply->error()) {
    case QModbusDevice::NoError:
        if (reply->type() == QModbusReply::Broadcast) {
            outcome.kind = Outcome::Broadcast;
            attempts_ << ReplyClass::NoReply;
            break;
        }
        outcome.kind = Outcome::Reply;
        outcome.frame = wholeReply(*reply, function, false);
        endAttempt(ReplyClass::Reply, outcome.frame);
        break;
    case QModbusDevice::ProtocolError:
        outcome.kind = Outcome::Exception;
        outcome.frame = wholeReply(*reply, function, true);
        outcome.exceptionCode = outcome.frame.size() > 2 ? quint8(outcome.frame[2]) : 0;
        endAttempt(ReplyClass::Exception, outcome.frame);
        break;
    case QModbusDevice::TimeoutError: {
        const ReplyClass how = classifyReply(heard_, station, function);
        // Qt's client waits out bytes it cannot make a frame of, as it waits out silence.
        outcome.kind = how == ReplyClass::NoReply ? Outcome::NoReply : Outcome::Garbled;
        endAttempt(how == ReplyClass::Reply ? ReplyClass::Foreign : how, QByteArray());
        if (attempts_.size() <= retries_ && done_) {
            attempt();
            return;
        }
        break;
    }
    default:
        outcome.kind = Outcome::Failed;
        endAttempt(classifyReply(heard_, station, function), QByteArray());
        break;
    }
    outcome.sent = attempts_;
    if (const Done done = std::exchange(done_, nullptr))
        done(outcome);
}

int ModbusMaster::defaultTimeoutMs(int baud, int replyBytes)
{
    const double line =
        lineMs(RequestBytes + replyBytes, baud) + 2 * lineMs(4, baud); // 3.5 characters, rounded up
    return int(std::ceil(line)) + TurnaroundMarginMs;
}

int ModbusMaster::minimumTimeoutMs(int baud, int replyBytes)
{
    return std::max(ClientMinimumTimeoutMs,
                    int(std::ceil(lineMs(RequestBytes + replyBytes, baud))));
}

int ModbusMaster::interFrameDelayMs(int baud)
{
    constexpr int Recommended = 2; // 1.75 ms, in whole milliseconds
    return baud < 19200 ? int(std::ceil(3500.0 / (baud / 11.0))) : Recommended;
}
