#include "store/writerlock.h"

#include <QFile>
#include <QLockFile>
#include <cstring>

#ifndef Q_OS_WIN
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>
#endif

WriterLock::WriterLock() = default;

WriterLock::~WriterLock()
{
#ifndef Q_OS_WIN
    if (fd_ >= 0)
        ::close(fd_); // the lock goes with it
#endif
}

std::variant<std::unique_ptr<WriterLock>, WriterLock::Held, WriterLock::Failed>
WriterLock::take(const QString& path, const QString& holder)
{
    std::unique_ptr<WriterLock> lock(new WriterLock);
    lock->lockPath_ = path + QStringLiteral(".lock");
    const QByteArray said = holder.toUtf8() + '\n';
#ifndef Q_OS_WIN
    const QByteArray name = QFile::encodeName(lock->lockPath_);
    lock->fd_ = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock->fd_ < 0) // another user's lock file: it locks read-only as well
        lock->fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (lock->fd_ < 0)
        return Failed{
            QStringLiteral("%1: %2").arg(lock->lockPath_, QString::fromLocal8Bit(strerror(errno)))};
    if (::flock(lock->fd_, LOCK_EX | LOCK_NB) != 0) {
        QFile held(lock->lockPath_);
        return Held{held.open(QIODevice::ReadOnly) ? QString::fromUtf8(held.readAll()).trimmed()
                                                   : QString()};
    }
    // Who holds it, for the one refused; a lock file that cannot be written still locks.
    if (::ftruncate(lock->fd_, 0) == 0) {
        const ssize_t written = ::write(lock->fd_, said.constData(), size_t(said.size()));
        Q_UNUSED(written);
    }
#else
    // Windows has no flock: a lock file whose holder is gone is taken as stale.
    lock->file_ = std::make_unique<QLockFile>(lock->lockPath_);
    lock->file_->setStaleLockTime(0);
    if (!lock->file_->tryLock())
        return Held{QString()};
    Q_UNUSED(said);
#endif
    return lock;
}

QString userName()
{
#ifndef Q_OS_WIN
    if (const passwd* pw = getpwuid(geteuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QStringLiteral("uid %1").arg(geteuid());
#else
    return qEnvironmentVariable("USERNAME");
#endif
}
