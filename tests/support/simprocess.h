#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The simulated sensor as a child process, its device behind a fixed link.
class SimProcess {
public:
    explicit SimProcess(const QStringList& options = {});
    ~SimProcess();

    bool isReady() const { return ready_; }
    QString link() const { return dir_.filePath("com1"); }
    // Maps COM1 to the simulator for windows made after this.
    void mapCom1() const;

    void command(const QString& line);
    // Sends a query command and returns the words of its answer line.
    QStringList query(const QString& line, const QString& answerPrefix);
    int reg(int index);

private:
    QString readLine(const QString& prefix, int timeoutMs = 3000);

    QTemporaryDir dir_;
    QProcess process_;
    QByteArray pending_;
    bool ready_ = false;
};
