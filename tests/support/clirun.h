/*
 * Runs each program to its end as a child process and hands back what it left behind. The calls
 * block without turning the event loop, so a device that the calling thread itself serves cannot
 * answer meanwhile.
 */
#pragma once

// qh74t20-cli as a script runs it, and mbpoll as an independent judge of what it wrote.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

namespace clirun {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    // A line that is not a JSON object still gives an entry, an empty object.
    QList<QJsonObject> json() const
    {
        QList<QJsonObject> lines;
        for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts))
            lines << QJsonDocument::fromJson(line.toUtf8()).object();
        return lines;
    }
};

inline Run cli(const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(QStringLiteral(QH74T20_CLI), args);
    p.waitForFinished(timeoutMs);
    // A crash counts as -1, since it leaves no exit code of its own.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// A holding register as mbpoll reads it; -1 when it does not answer.
inline int mbpoll(const QString& device, int station, int reg, int baud = 9600)
{
    QProcess p;
    // -0 counts registers from 0, as reg does, and -1 polls once; without it mbpoll would go on
    // polling.
    p.start("mbpoll", {"-m", "rtu", "-b", QString::number(baud), "-P", "none", "-a",
                       QString::number(station), "-t", "4", "-0", "-1", "-o", "0.5", "-r",
                       QString::number(reg), "-c", "1", device});
    p.waitForFinished(10000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    // MultilineOption lets ^ match inside the output: for reg 2, the line "[2]: 1234" gives 1234.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\[%1\\]:\\s+(\\d+)").arg(reg),
                           QRegularExpression::MultilineOption)
            .match(out);
    return p.exitCode() == 0 && m.hasMatch() ? m.captured(1).toInt() : -1;
}

} // namespace clirun

using clirun::cli;
using clirun::mbpoll;
using clirun::Run;
