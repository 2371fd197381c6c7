#pragma once

#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// systemd's end of the notify protocol: a datagram socket the service is pointed at.
class NotifySocket {
public:
    NotifySocket()
    {
        path_ = dir_.filePath("notify");
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", qPrintable(path_));
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    ~NotifySocket() { ::close(fd_); }
    QString path() const { return path_; }
    // The messages that came since the last call.
    QStringList take()
    {
        QStringList messages;
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
            messages << QString::fromUtf8(buffer, int(n));
        return messages;
    }

private:
    QTemporaryDir dir_;
    QString path_;
    int fd_ = -1;
};

