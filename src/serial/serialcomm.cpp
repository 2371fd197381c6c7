#include "serial/serialcomm.h"

#include "serial/portnames.h"

SerialComm::SerialComm(QObject* parent) : QObject(parent)
{
    connect(&port_, &QSerialPort::readyRead, this, &SerialComm::readIncoming);
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialComm::handleError);
}

void SerialComm::setCommPort(int n)
{
    commPort_ = n;
}

bool SerialComm::PortOpen() const
{
    return port_.isOpen() && !lost_;
}

bool SerialComm::setPortOpen(bool open)
{
    if (!open) {
        if (port_.isOpen())
            port_.close();
        lock_.release();
        lost_ = false;
        buffer_.clear();
        return true;
    }
    if (PortOpen())
        return false; // already open, as the original control reports it
    if (port_.isOpen())
        port_.close(); // lost, not yet closed by the queued close
    lost_ = false;

    const QString device = deviceForPort(commPort_);
    if (device.isEmpty() || settings_.baud <= 0)
        return false;

    device_ = device;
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
    if (PortOpen())
        port_.clear(QSerialPort::Input);
}

void SerialComm::setOutBufferCount(int count)
{
    if (count == 0 && PortOpen())
        port_.clear(QSerialPort::Output);
}

bool SerialComm::setOutput(const QByteArray& bytes)
{
    if (!PortOpen())
        return false;
    return port_.write(bytes) == bytes.size();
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
    const QByteArray data = port_.readAll();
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
    if (!deviceLost(error) || lost_ || !port_.isOpen())
        return;
    lost_ = true;
    buffer_.clear();
    QMetaObject::invokeMethod(this, &SerialComm::closeLostPort, Qt::QueuedConnection);
    raise(comEventPortLost);
}

void SerialComm::closeLostPort()
{
    if (lost_ && port_.isOpen()) {
        port_.close();
        lock_.release();
    }
}

void SerialComm::raise(Event event)
{
    emit OnComm(event);
}
