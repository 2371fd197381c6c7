#pragma once

// The command line's watch as a service runs: left running and ended as systemd or a
// user would, and the things around it a test needs (files, ports, pages, payloads).

#include "support/loopback.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

// An MQTT message as mosquitto_sub prints it ("RETAINED TOPIC PAYLOAD"): its JSON.
inline QJsonObject payloadOf(const QString& message)
{
    return QJsonDocument::fromJson(message.section(u' ', 2).toUtf8()).object();
}

// A watch left running, ended as a user would.
struct Watch {
    explicit Watch(const QStringList& args,
                   const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(QH74T20_CLI), QStringList{"watch"} + args);
        process.waitForStarted(3000);
    }
    ~Watch()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
    // Ctrl-C, then what it said on standard error.
    QString interrupt()
    {
        ::kill(process.processId(), SIGINT);
        process.waitForFinished(10000);
        return err += QString::fromUtf8(process.readAllStandardError());
    }
    QString errorSoFar() { return err += QString::fromUtf8(process.readAllStandardError()); }
    QProcess process;
    QString err;
};

inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text,
                  QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner)
{
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    file.setPermissions(permissions);
    return file.fileName();
}


// A page as a scraper or a browser would fetch it, with curl.
inline QString httpGet(const QString& url)
{
    QProcess curl;
    curl.start("curl", {"--silent", "--max-time", "5", url});
    curl.waitForFinished(10000);
    return QString::fromUtf8(curl.readAllStandardOutput());
}

// curl's status code and body.
inline std::pair<int, QString> fetch(const QString& url)
{
    QProcess curl;
    curl.start("curl", {"--silent", "--max-time", "5", "--write-out", "\n%{http_code}", url});
    curl.waitForFinished(10000);
    const QString out = QString::fromUtf8(curl.readAllStandardOutput());
    return {out.section(u'\n', -1).toInt(), out.section(u'\n', 0, -2)};
}


// Debian's chromium, headless and on its own profile, as a user's browser on a site
// without internet: nothing fetched but the page, virtual time running budgetMs.
inline QStringList headlessChromium(const QTemporaryDir& profile, int budgetMs)
{
    return {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--user-data-dir=" + profile.path(), QStringLiteral("--virtual-time-budget=%1").arg(budgetMs)};
}

// Whether promtool takes the page as Prometheus's text format; what it said otherwise.
inline QString promtoolSays(const QString& metrics)
{
    QProcess promtool;
    promtool.start("promtool", {"check", "metrics"});
    promtool.write(metrics.toUtf8());
    promtool.closeWriteChannel();
    promtool.waitForFinished(10000);
    return promtool.exitCode() == 0
               ? QString()
               : QString::fromUtf8(promtool.readAllStandardOutput() + promtool.readAllStandardError());
}
