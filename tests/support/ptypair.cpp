/*
 * Opens a pseudo-terminal pair in raw mode and carries bytes through its controller end. That end
 * never blocks; waiting is done through QTest, which turns the event loop so that code under test
 * in the same thread can go on.
 */
#include "support/ptypair.h"

#include <QTest>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[256] = {};
    if (openpty(&controller_, &device_fd_, name, nullptr, nullptr) != 0)
        qFatal("openpty failed");
    // Without raw mode the terminal would echo input and translate control bytes such as carriage
    // returns, which would spoil binary frames.
    termios raw{};
    tcgetattr(device_fd_, &raw);
    cfmakeraw(&raw);
    tcsetattr(device_fd_, TCSANOW, &raw);
    // Without O_NONBLOCK, readNow would hang once the waiting bytes were read.
    fcntl(controller_, F_SETFL, fcntl(controller_, F_GETFL) | O_NONBLOCK);
    device_ = QString::fromLocal8Bit(name);
    // Our own handle on the device keeps the pair alive between the tool's openings.
}

PtyPair::~PtyPair()
{
    close();
}

void PtyPair::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A write may take only part, or nothing while the buffer is full. The pair must be open,
        // as the loop ends only when all bytes are taken.
        const ssize_t n = ::write(controller_, bytes.constData() + done, bytes.size() - done);
        if (n > 0)
            done += n;
        else
            QTest::qWait(1);
    }
}

QByteArray PtyPair::readNow()
{
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(controller_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    return all;
}

QByteArray PtyPair::read(int count, int timeoutMs)
{
    QByteArray all;
    (void)QTest::qWaitFor(
        [&] {
            all += readNow();
            // May return more than count bytes, or fewer when time runs out.
            return all.size() >= count;
        },
        timeoutMs);
    return all;
}

void PtyPair::close()
{
    if (device_fd_ >= 0)
        ::close(device_fd_);
    if (controller_ >= 0)
        ::close(controller_);
    // Makes a second close, such as the destructor's, do nothing.
    device_fd_ = controller_ = -1;
}

QString PtyPair::lineSettings() const
{
    termios t{};
    if (tcgetattr(device_fd_, &t) != 0)
        return QString();
    int baud = 0;
    switch (cfgetospeed(&t)) {
    case B2400: baud = 2400; break;
    case B4800: baud = 4800; break;
    case B9600: baud = 9600; break;
    case B19200: baud = 19200; break;
    default: break;
    }
    // PARODD counts only with PARENB set: 19200 baud with PARENB alone reads "19200,E,8,1". A
    // speed not listed above shows as 0.
    const char parity = (t.c_cflag & PARENB) ? ((t.c_cflag & PARODD) ? 'O' : 'E') : 'N';
    const int bits = (t.c_cflag & CSIZE) == CS8 ? 8 : 7;
    const int stops = (t.c_cflag & CSTOPB) ? 2 : 1;
    return QStringLiteral("%1,%2,%3,%4").arg(baud).arg(QChar(parity)).arg(bits).arg(stops);
}
