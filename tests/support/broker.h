#pragma once

// A real mosquitto broker of Debian's on a free loopback port, started and stopped by
// the test, and mosquitto_sub as a subscriber we did not write.

#include "support/loopback.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <pwd.h>
#include <unistd.h>

class Broker {
public:
    // extra: lines added to the broker's configuration (TLS, passwords).
    explicit Broker(const QStringList& extra = {})
    {
        port_ = freePort();
        QFile conf(dir_.filePath("mosquitto.conf"));
        conf.open(QIODevice::WriteOnly);
        // Started as root, the broker would become a user who cannot reach the test's
        // files: it stays who the test is.
        conf.write(QStringLiteral("listener %1 127.0.0.1\n"
                                  "persistence true\n"
                                  "persistence_location %2/\n"
                                  "log_dest none\n"
                                  "user %3\n")
                       .arg(port_)
                       .arg(dir_.path(), QString::fromLocal8Bit(getpwuid(getuid())->pw_name))
                       .toUtf8());
        for (const QString& line : extra)
            conf.write((line + u'\n').toUtf8());
        if (!extra.join(u'\n').contains("allow_anonymous"))
            conf.write("allow_anonymous true\n");
        conf.close();
        start();
    }
    ~Broker() { stop(); }

    int port() const { return port_; }
    QString url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }
    QString dir() const { return dir_.path(); }

    void start()
    {
        process_.start("mosquitto", {"-c", dir_.filePath("mosquitto.conf")});
        (void)listening(port_, 5000);
    }
    // As a broker goes away: its sessions kept for its return.
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
    }

    // A broker that stands still a while (a busy one, a slow link): its sockets stay
    // open, nothing is answered.
    void pause() { ::kill(pid_t(process_.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(process_.processId()), SIGCONT); }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// mosquitto_sub on every topic, each message as "RETAINED TOPIC PAYLOAD" (RETAINED 0 or 1).
class Subscriber {
public:
    // persistent: a session the broker keeps while the subscriber is away.
    Subscriber(const Broker& broker, const QString& topics = QStringLiteral("#"),
               bool persistent = false, const QStringList& extra = {})
    {
        QStringList args = {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", topics,
                            "-q", "1", "-F", "%r %t %p"};
        if (persistent)
            args << "-c" << "-i" << "qh74t20-test-subscriber";
        process_.start("mosquitto_sub", args + extra);
        process_.waitForStarted(3000);
        QTest::qWait(300); // subscribed
    }
    ~Subscriber()
    {
        process_.terminate();
        process_.waitForFinished(3000);
    }
    // Every message so far.
    QStringList messages()
    {
        text_ += QString::fromUtf8(process_.readAllStandardOutput());
        return text_.split(u'\n', Qt::SkipEmptyParts);
    }
    QStringList on(const QString& topic)
    {
        QStringList found;
        for (const QString& m : messages())
            if (m.section(u' ', 1, 1) == topic)
                found << m;
        return found;
    }

private:
    QProcess process_;
    QString text_;
};

// The retained messages the broker holds now, as "1 TOPIC PAYLOAD".
inline QStringList retained(const Broker& broker)
{
    QProcess p;
    p.start("mosquitto_sub", {"-h", "127.0.0.1", "-p", QString::number(broker.port()), "-t", "#",
                              "--retained-only", "-W", "1", "-F", "%r %t %p"});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}
