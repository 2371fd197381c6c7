#pragma once

#include <QElapsedTimer>
#include <QString>

// What the service manager is told (systemd's notify protocol, through libsystemd):
// ready once the watch can do its job, the watchdog petted from the loop that does
// the work, and a status line a person reads. Nothing when the watch was not started
// by a manager that listens (no NOTIFY_SOCKET).
class ServiceNotifier {
public:
    ServiceNotifier();

    void ready(const QString& status);
    // Pets the watchdog, at most twice in its period; the status line with it, when it
    // changed, at most once a second.
    void alive(const QString& status);
    void stopping();
    void reloading();

private:
    bool enabled_ = false;
    qint64 petEveryMs_ = 0; // 0: no watchdog
    QElapsedTimer sincePet_;
    QElapsedTimer sinceStatus_;
    QString lastStatus_;
};
