#pragma once

// The test's own stand-ins (tests/support/*.py) and other helper programs: started,
// waited for until they say "ready", stopped with the test.

#include <QProcess>
#include <QTest>

// A helper program that says "ready" when it can be used, stopped with the test.
class Helper {
public:
    Helper(const QString& program, const QStringList& args)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, args);
        (void)QTest::qWaitFor([&] { return (out_ += process_.readAllStandardOutput()).contains("ready"); },
                              10000);
    }
    ~Helper() { stop(); }
    bool isReady() const { return out_.contains("ready"); }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }
    QByteArray output() { return out_ += process_.readAllStandardOutput(); }

private:
    QProcess process_;
    QByteArray out_;
};

#ifdef QH74T20_SUPPORT
// One of the stand-ins in tests/support.
inline QString supportScript(const char* name)
{
    return QStringLiteral(QH74T20_SUPPORT "/") + QLatin1String(name);
}
#endif
