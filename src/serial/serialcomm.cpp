#include "serial/serialcomm.h"

#include "serial/portnames.h"

#include <QUrl>

SerialComm::SerialComm(QObject* parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialComm::readIncoming);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialComm::handleError);
    connect(&tcp_, &QTcpSocket::readyRead, this, &SerialComm::readIncoming);
    connect(&tcp_, &QTcpSocket::errorOccurred, this, [this] {
        if (network_ && !lost_ && tcp_.state() != QAbstractSocket::ConnectedState)
            lose();
    });
    connect(&tcp_, &QTcpSocket::disconnected, this, [this] {
        if (network_ && !lost_)
            lose();
    });
}

void SerialComm::closeIo()
{
    if (network_) {
        tcp_.abort();
    } else if (port_.isOpen()) {
        port_.close();
        lock_.release();
    }
}

void SerialComm::setCommPort(int n)
{
    commPort_ = n;
}

bool SerialComm::PortOpen() const
{
    return ioOpen() && !lost_;
}

bool SerialComm::setPortOpen(bool open)
{
    if (!open) {
        closeIo();
        lock_.release();
        lost_ = false;
        buffer_.clear();
        return true;
    }
    if (PortOpen())
        return false; // already open, as the original control reports it
    closeIo(); // lost, not yet closed by the queued close
    lost_ = false;

    const QString device = deviceForPort(commPort_);
    if (device.isEmpty() || settings_.baud <= 0)
        return false;

    device_ = device;
    network_ = device.startsWith(QLatin1String("tcp://"));
    if (network_) {
        const QUrl url(device, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || url.port() <= 0)
            return false;
        tcp_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        tcp_.connectToHost(url.host(), quint16(url.port()));
        buffer_.clear();
        overflowed_ = false;
        emit opened(device_);
        return true;
    }
    if (lock_.open(port_, device) != PortLock::Result::Opened)
        return false;
    const bool configured =
        port_.setBaudRate(settings_.baud) && port_.setDataBits(QSerialPort::Data8) &&
        port_.setParity(QSerialPort::NoParity) && port_.setStopBits(QSerialPort::OneStop) &&
        port_.setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        port_.close();
        lock_.release();
        return false;
    }
    // Bytes that reached the OS before we opened belong to nobody.
    port_.clear(QSerialPort::Input);
    buffer_.clear();
    overflowed_ = false;
    emit opened(device_);
    return true;
}

void SerialComm::setInBufferCount(int count)
{
    if (count != 0)
        return;
    buffer_.clear();
    overflowed_ = false;
    if (!PortOpen())
        return;
    if (network_)
        tcp_.readAll();
    else
        port_.clear(QSerialPort::Input);
}

void SerialComm::setOutBufferCount(int count)
{
    if (count == 0 && PortOpen() && !network_)
        port_.clear(QSerialPort::Output);
}

bool SerialComm::setOutput(const QByteArray& bytes)
{
    if (!PortOpen())
        return false;
    return io().write(bytes) == bytes.size();
}

QByteArray SerialComm::Input()
{
    QByteArray taken;
    if (inputLen_ > 0 && inputLen_ < buffer_.size()) {
        taken = buffer_.first(inputLen_);
        buffer_.remove(0, inputLen_);
    } else {
        taken.swap(buffer_);
    }
    if (buffer_.size() < InputBufferSize)
        overflowed_ = false;
    return taken;
}

void SerialComm::readIncoming()
{
    const QByteArray data = io().readAll();
    emit bytesArrived(data);
    const qsizetype room = InputBufferSize - buffer_.size();
    if (data.size() > room) {
        buffer_.append(data.first(room));
        if (!overflowed_) {
            overflowed_ = true;
            raise(comEventRxOver);
        }
    } else {
        buffer_.append(data);
    }
    if (rThreshold_ > 0 && buffer_.size() >= rThreshold_ && PortOpen())
        raise(comEvReceive);
}

void SerialComm::handleError(QSerialPort::SerialPortError error)
{
    if (network_ || !deviceLost(error) || lost_ || !port_.isOpen())
        return;
    lose();
}

void SerialComm::lose()
{
    lost_ = true;
    buffer_.clear();
    QMetaObject::invokeMethod(this, &SerialComm::closeLostPort, Qt::QueuedConnection);
    raise(comEventPortLost);
}

void SerialComm::closeLostPort()
{
    if (lost_)
        closeIo();
}

void SerialComm::raise(Event event)
{
    emit OnComm(event);
}
