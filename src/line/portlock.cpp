/*
 * Opens a serial port so that a second program is told it is busy, by whichever name it comes.
 * PortLock::open() resolves the name, locks the alias if there is one, lets Qt open and lock the
 * device, then puts flock() on the open descriptor. A step that fails undoes the earlier ones.
 */
#include "line/portlock.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSerialPort>

#ifndef Q_OS_WIN
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

#ifndef Q_OS_WIN
// Where and under which name Qt SerialPort locks a port: the first writable folder of
// the usual ones, and the name without /dev/, each '/' made '_'.
QString qtLockPath(const QString& name)
{
    // /dev/serial/by-id/x becomes serial_by-id_x, giving for instance
    // /var/lock/LCK..serial_by-id_x.
    QString file = name.startsWith(QLatin1String("/dev/")) ? name.sliced(5) : name;
    file.replace(u'/', u'_');
    for (const QString& dir : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"),
                               QStringLiteral("/var/spool/locks"),
                               QStringLiteral("/var/spool/uucp"), QDir::tempPath()}) {
        const QFileInfo info(dir);
        if (info.isDir() && info.isWritable())
            return dir + QStringLiteral("/LCK..") + file;
    }
    return QString();
}
#endif

} // namespace

std::optional<QString> descriptorsExhausted()
{
#ifndef Q_OS_WIN
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Other reasons for the failed open say nothing about descriptors and give no text.
    if (errno == EMFILE || errno == ENFILE)
        return QString::fromLocal8Bit(std::strerror(errno));
#endif
    return std::nullopt;
}

PortLock::PortLock() = default;
PortLock::~PortLock() = default;

QString PortLock::resolved(const QString& name)
{
    const QString target = QFileInfo(name).canonicalFilePath();
    return target.isEmpty() ? name : target;
}

PortLock::Result PortLock::open(QSerialPort& port, const QString& name)
{
    release();
    const QString device = resolved(name);
#ifndef Q_OS_WIN
    // Only an alias is locked here: Qt takes the device's own lock file in port.open(), which
    // would fail if we already held it.
    if (device != name) {
        const QString path = qtLockPath(name);
        if (!path.isEmpty()) {
            auto lock = std::make_unique<QLockFile>(path);
            // Age alone must not make a lock stale, since a port may be held for days.
            lock->setStaleLockTime(0);
            if (!lock->tryLock())
                return lock->error() == QLockFile::LockFailedError ? Result::Busy : Result::Failed;
            nameLock_ = std::move(lock);
        }
    }
#endif
    port.setPortName(device);
    if (!port.open(QIODevice::ReadWrite)) {
        release();
        return Result::Failed;
    }
#ifndef Q_OS_WIN
    // Only a lock held elsewhere refuses the port; if flock() fails otherwise, the opening stands.
    if (::flock(int(port.handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        port.close();
        release();
        return Result::Busy;
    }
#endif
    return Result::Opened;
}

void PortLock::release()
{
    nameLock_.reset();
}
