#pragma once

// Debian's ser2net as a site's serial server in front of a device, on a loopback port,
// started and stopped by the test.

#include "support/loopback.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// ser2net in front of a device, as a site's serial server is.
class Ser2net {
public:
    explicit Ser2net(const QString& device)
    {
        port_ = freePort();
        QFile conf(dir_.filePath("ser2net.yaml"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("connection: &bus\n  accepter: tcp,127.0.0.1,%1\n"
                                  "  connector: serialdev,%2,9600n81,local\n"
                                  "  options:\n    kickolduser: true\n")
                       .arg(port_)
                       .arg(QFileInfo(device).canonicalFilePath())
                       .toUtf8());
        conf.close();
        start();
    }
    ~Ser2net() { stop(); }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    void start()
    {
        process_.start("ser2net", {"-n", "-d", "-c", dir_.filePath("ser2net.yaml")});
        (void)listening(port_, 5000);
    }
    void stop()
    {
        process_.terminate();
        process_.waitForFinished(3000);
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};
