#pragma once

#include <QSerialPort>
#include <QString>
#include <memory>
#include <optional>

class QLockFile;

// Whether an error of an open port means its device is gone: Qt then reports it
// again and again while the port stays open, so it is closed once, out of Qt's own
// notifier.
inline bool deviceLost(QSerialPort::SerialPortError error)
{
    return error == QSerialPort::ResourceError || error == QSerialPort::ReadError ||
           error == QSerialPort::WriteError;
}

// What the system says when this program has no descriptor left to open a file with
// ("Too many open files"); nothing while it has.
std::optional<QString> descriptorsExhausted();

// A serial device held by one program, whatever name each program gives it: a
// /dev/serial/by-id link and the ttyUSB0 it points at are one line. The port is
// opened at the device the name resolves to, so that Qt's own lock is taken on the
// device; the name as given is locked as Qt would lock it, for a program that
// opened it by that name; and the open device is locked with flock(), which holds
// for root as well, where the terminal's exclusive mode does not.
class PortLock {
public:
    enum class Result { Opened, Busy, Failed };

    PortLock();
    ~PortLock();

    // Opens port (read and write) on the device behind name. Failed leaves the
    // port's own error to be read.
    Result open(QSerialPort& port, const QString& name);
    // After the port has been closed.
    void release();

    // The device a name stands for, links followed; the name itself when it leads
    // nowhere.
    static QString resolved(const QString& name);

private:
    std::unique_ptr<QLockFile> nameLock_;
};
