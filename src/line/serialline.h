#pragma once

#include "line/line.h"
#include "line/portlock.h"

#include <QSerialPort>

// A local serial port (an RS-485 adapter) at no parity, 8 data bits, 1 stop bit,
// held by this program alone (PortLock). A device that goes away is closed once, out
// of Qt's own notifier, as Qt reports its error again and again while it stays open.
class SerialLine : public Line {
    Q_OBJECT
public:
    explicit SerialLine(const QString& device, QObject* parent = nullptr);
    ~SerialLine() override;

    Opening open(int baud) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    void discardInput() override;
    void discardOutput() override;

private:
    void onError(QSerialPort::SerialPortError error);

    QString device_;
    QSerialPort port_;
    PortLock lock_;
    bool lost_ = false;
};
