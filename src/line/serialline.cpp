/*
 * Runs one serial port through Qt's signals: bytes that arrive and the end of each write are
 * passed on as the line's own signals, and an open that fails is sorted into busy, missing, no
 * permission or other. The port is opened through the lock, which close() releases, so the two are
 * taken and given up together. A device lost while open sets lost_ at once, which stops reads of
 * isOpen() and writes, and the close itself follows from the event loop.
 */
#include "line/serialline.h"

#include <QFileInfo>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <linux/serial.h>
#include <sys/ioctl.h>
#endif

SerialLine::SerialLine(const QString& device, bool rs485, QObject* parent)
    : Line({}, parent), device_(device), rs485_(rs485)
{
    connect(&port_, &QSerialPort::readyRead, this, [this] {
        const QByteArray bytes = port_.readAll();
        if (!bytes.isEmpty())
            emit received(bytes);
    });
    // Qt may report one frame in pieces: 8 bytes taken as 5 and then 3 give two signals here, but
    // one written(), once nothing is left in the port's buffer.
    connect(&port_, &QSerialPort::bytesWritten, this, [this] {
        if (port_.bytesToWrite() == 0)
            emit written();
    });
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialLine::onError);
}

SerialLine::~SerialLine()
{
    close();
}

Line::Opening SerialLine::open(int baud)
{
    // Opening again, at another speed for instance, starts from a closed port and a released lock;
    // clearing lost_ lets onError() report the next loss.
    close();
    lost_ = false;
    const PortLock::Result held = lock_.open(port_, device_);
    if (held == PortLock::Result::Opened) {
        const bool configured = port_.setBaudRate(baud) && port_.setDataBits(QSerialPort::Data8) &&
                                port_.setParity(QSerialPort::NoParity) &&
                                port_.setStopBits(QSerialPort::OneStop) &&
                                port_.setFlowControl(QSerialPort::NoFlowControl);
        if (configured) {
            if (rs485_)
                enterKernelRs485();
            // Bytes from before this opening would otherwise be taken for the start of the first
            // reply.
            port_.clear(QSerialPort::AllDirections);
            clearError();
            return Opening::Open;
        }
        // Taken before close(), which resets the port's error text.
        const QString why = port_.errorString();
        close();
        return failed(PortError::Other, why);
    }
    // Out of descriptors, Qt's lock and ours fail as if another program held the port.
    if (const auto why = descriptorsExhausted())
        return failed(PortError::Other, *why);
    if (held == PortLock::Result::Busy)
        return failed(PortError::Busy, QString());
    const QString why = port_.errorString();
    const QSerialPort::SerialPortError error = port_.error();
    const QFileInfo file(device_);
    if (error == QSerialPort::DeviceNotFoundError || !file.exists())
        return failed(PortError::Missing, why);
    // Qt reports a port held by someone else as a permission error too; the file's
    // own permissions tell the two apart.
    if (error == QSerialPort::PermissionError)
        return failed(file.isReadable() && file.isWritable() ? PortError::Busy
                                                             : PortError::NoPermission,
                      why);
    return failed(PortError::Other, why);
}

void SerialLine::enterKernelRs485()
{
#ifdef Q_OS_LINUX
    serial_rs485 mode{};
    // RTS up for the frame and down once its last bit is out, no delays: the turnaround
    // the sensors need is kept by the master's own silence.
    mode.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    if (::ioctl(int(port_.handle()), TIOCSRS485, &mode) == 0)
        return;
    const QString why = QString::fromLocal8Bit(std::strerror(errno));
#else
    const QString why = QStringLiteral("not on this system");
#endif
    // The flag outlives close(), so a line opened again and again gives this notice once.
    if (rs485Said_)
        return;
    rs485Said_ = true;
    emit notice(QStringLiteral("%1 has no kernel RS-485 mode (%2): it opens as a plain serial "
                               "port, and its adapter must switch the direction itself")
                    .arg(device_, why));
}

// The port goes first, so that the lock still covers it for as long as it is open.
void SerialLine::close()
{
    if (port_.isOpen())
        port_.close();
    lock_.release();
}

bool SerialLine::isOpen() const
{
    return port_.isOpen() && !lost_;
}

void SerialLine::write(const QByteArray& frame)
{
    if (isOpen())
        port_.write(frame);
}

void SerialLine::discardInput()
{
    if (isOpen())
        port_.clear(QSerialPort::Input);
}

void SerialLine::discardOutput()
{
    if (isOpen())
        port_.clear(QSerialPort::Output);
}

void SerialLine::onError(QSerialPort::SerialPortError error)
{
    // The port's signal also carries errors that are no loss, and those of a failed opening, which
    // open() returns itself.
    if (!deviceLost(error) || lost_ || !port_.isOpen())
        return;
    lost_ = true;
    errorText_ = port_.errorString();
    // Qt does not always say what the system said; the kind of error is said then.
    if (errorText_.isEmpty() || errorText_ == QLatin1String("Unknown error"))
        errorText_ = error == QSerialPort::ResourceError ? QStringLiteral("the device went away")
                     : error == QSerialPort::ReadError   ? QStringLiteral("it cannot be read")
                                                         : QStringLiteral("it cannot be written");
    // This runs inside the port's own signal, so the port is closed only after control is back in
    // the event loop. The text was saved above because close() wipes it, and with this object as
    // context the call is dropped if the line is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            close();
            emit lost(errorText_);
        },
        Qt::QueuedConnection);
}
