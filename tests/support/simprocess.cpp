/*
 * Starts the simulator and talks to it in text lines over its standard input and output. Each
 * exchange writes a line, then reads up to the answer with the expected prefix and drops lines
 * before it, so exchanges must run one after another.
 */
#include "support/simprocess.h"

#include <QTest>

SimProcess::SimProcess(const QStringList& options)
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(QH74T20_SIM), QStringList{"--link", link()} + options);
    // readLine gives an empty string on timeout, which leaves ready_ false.
    ready_ = process_.waitForStarted(5000) && readLine("ready").startsWith("ready");
}

SimProcess::~SimProcess()
{
    process_.terminate();
    if (!process_.waitForFinished(3000))
        process_.kill();
}

void SimProcess::mapCom1() const
{
    qputenv("QH74T20_PORTS", "COM1=" + link().toLocal8Bit());
}

void SimProcess::command(const QString& line)
{
    // The ping's answer tells that the command has taken effect.
    process_.write((line + "\nping\n").toLocal8Bit());
    process_.waitForBytesWritten(1000);
    readLine("pong");
}

QString SimProcess::readLine(const QString& prefix, int timeoutMs)
{
    QString found;
    (void)QTest::qWaitFor(
        [&] {
            pending_ += process_.readAllStandardOutput();
            qsizetype nl;
            // Only whole lines are taken; a partial one, or lines after the match, stay in
            // pending_ for the next read.
            while ((nl = pending_.indexOf('\n')) >= 0) {
                const QString line = QString::fromLocal8Bit(pending_.first(nl));
                pending_.remove(0, nl + 1);
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

QStringList SimProcess::query(const QString& line, const QString& answerPrefix)
{
    process_.write((line + '\n').toLocal8Bit());
    process_.waitForBytesWritten(1000);
    return readLine(answerPrefix).split(' ', Qt::SkipEmptyParts);
}

int SimProcess::reg(int index)
{
    // The prefix's trailing blank keeps "reg 1 " from matching "reg 10 7". From "reg 1 5" word 2
    // is 5; without an answer the list is empty and the result is -1.
    return query(QStringLiteral("get %1").arg(index), QStringLiteral("reg %1 ").arg(index))
        .value(2, "-1")
        .toInt();
}
