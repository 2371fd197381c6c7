#pragma once

#include <QByteArray>
#include <QString>

// A pseudo-terminal pair: the tool opens the device, the test plays the far end
// on the controller side.
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString device() const { return device_; }
    bool isOpen() const { return controller_ >= 0; }

    void write(const QByteArray& bytes);
    // Everything that arrived at the far end until count bytes are there or timeoutMs passed.
    QByteArray read(int count, int timeoutMs = 2000);
    // Whatever is waiting now, without waiting.
    QByteArray readNow();
    // The line settings as the device side has them now, e.g. "9600,N,8,1".
    QString lineSettings() const;
    // The far end goes away, as a pulled USB adapter does.
    void close();

private:
    int controller_ = -1;
    int device_fd_ = -1;
    QString device_;
};
