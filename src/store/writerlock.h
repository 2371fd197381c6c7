#pragma once

#include <QString>
#include <memory>

class QLockFile;
#include <variant>

// The one writer of a file, held by a lock beside it (PATH.lock) that the system drops
// when its holder ends, however it ends: flock on Linux, so that a kill -9 never leaves
// a record that nothing may write. The lock file says who holds it, for the one refused.
class WriterLock {
public:
    ~WriterLock();
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    // The lock of path for holder; what holds it otherwise ("" where it does not say), or
    // why it cannot be taken.
    struct Held {
        QString by;
    };
    struct Failed {
        QString why;
    };
    static std::variant<std::unique_ptr<WriterLock>, Held, Failed> take(const QString& path,
                                                                        const QString& holder);

private:
    WriterLock();
    int fd_ = -1;                     // flock's
    std::unique_ptr<QLockFile> file_; // where there is no flock
    QString lockPath_;
};

// The name of the user this program runs as, as a refusal names it.
QString userName();
