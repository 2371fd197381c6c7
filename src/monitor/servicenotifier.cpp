/*
 * Sends state messages to the service manager, but only if the constructor found NOTIFY_SOCKET
 * set; on Windows enabled_ stays false. alive() can be called on every turn of a loop, as two
 * timers decide what is due.
 */
#include "monitor/servicenotifier.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <systemd/sd-daemon.h>
#endif

namespace {

void notify(const QString& state)
{
#ifndef Q_OS_WIN
    // The 0 keeps NOTIFY_SOCKET in the environment, so later calls still find it.
    sd_notify(0, state.toUtf8().constData());
#else
    Q_UNUSED(state);
#endif
}

} // namespace

ServiceNotifier::ServiceNotifier()
{
#ifndef Q_OS_WIN
    enabled_ = !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
    uint64_t usec = 0;
    // The period comes in microseconds: 30,000,000 gives a pet every 15,000 ms. Without a watchdog
    // petEveryMs_ stays 0 and alive() sends no pets.
    if (enabled_ && sd_watchdog_enabled(0, &usec) > 0)
        petEveryMs_ = qint64(usec / 2000); // twice in the period
#endif
    sincePet_.start();
    sinceStatus_.start();
}

void ServiceNotifier::ready(const QString& status)
{
    if (!enabled_)
        return;
    notify(QStringLiteral("READY=1\nSTATUS=") + status);
    lastStatus_ = status;
    sincePet_.restart();
}

void ServiceNotifier::alive(const QString& status)
{
    if (!enabled_)
        return;
    constexpr qint64 StatusEveryMs = 1000;
    const bool pet = petEveryMs_ > 0 && sincePet_.elapsed() >= petEveryMs_;
    // A change inside the second is only put off: lastStatus_ holds the text last sent, so a later
    // call still sees the difference and sends the newest.
    const bool tell = status != lastStatus_ && sinceStatus_.elapsed() >= StatusEveryMs;
    if (!pet && !tell)
        return;
    QString state;
    if (pet) {
        state = QStringLiteral("WATCHDOG=1\n");
        sincePet_.restart();
    }
    if (tell) {
        state += QStringLiteral("STATUS=") + status;
        lastStatus_ = status;
        sinceStatus_.restart();
    }
    notify(state);
}

void ServiceNotifier::stopping()
{
    if (enabled_)
        notify(QStringLiteral("STOPPING=1"));
}

void ServiceNotifier::reloading()
{
    if (enabled_)
        notify(QStringLiteral("RELOADING=1"));
}
