#pragma once

#include "line/line.h"
#include "line/portlock.h"

#include <QSerialPort>

// A local serial port (an RS-485 adapter) at no parity, 8 data bits, 1 stop bit,
// held by this program alone (PortLock). A device that goes away is closed once, out
// of Qt's own notifier, as Qt reports its error again and again while it stays open.
// With rs485, a UART is put in the kernel's RS-485 mode, RTS raised while it sends, for
// a transceiver whose direction pin follows RTS (a board's own UART); a device without
// the mode (a USB adapter that switches by itself, a pseudo-terminal) opens as before
// and says so once.
class SerialLine : public Line {
    Q_OBJECT
public:
    explicit SerialLine(const QString& device, bool rs485 = false, QObject* parent = nullptr);
    ~SerialLine() override;

    Opening open(int baud) override;
    void close() override;
    bool isOpen() const override;
    void write(const QByteArray& frame) override;
    void discardInput() override;
    void discardOutput() override;

private:
    void onError(QSerialPort::SerialPortError error);
    void enterKernelRs485();

    QString device_;
    bool rs485_ = false;
    bool rs485Said_ = false;
    QSerialPort port_;
    PortLock lock_;
    bool lost_ = false;
};
