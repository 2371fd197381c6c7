#pragma once

#include "master/modbusmaster.h"
#include "sensor/illuminance.h"
#include "sensor/serialbus.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <optional>

// What a sweep tries.
struct ScanSettings {
    QList<int> bauds = SensorBauds;
    int from = FirstStation;
    int to = LastStation;
    int timeoutMs = 0; // 0: the line time at each baud rate plus a turnaround margin
    int retries = 1;   // for an address that answered garbled, at twice the timeout
};

// A station that answered.
struct FoundSensor {
    enum class Status {
        Ok,        // it answered with its illuminance
        Exception, // it answered, with a Modbus exception
        Garbled,   // bytes came from it, but never a reply that checked out
    };
    int station = 0;
    int baud = 0;
    Status status = Status::Ok;
    quint16 illuminance = 0; // the register as read
    std::optional<Lux> lux;  // by the sensor's decimal point, when that is 0..4
    double responseMs = 0;
};

// Finds the sensors on a line: at each baud rate, asks every address of the range
// for its illuminance; an address that answers is read for its decimal point too.
// Silent addresses cost one timeout each; addresses that answered garbled are
// asked again, at twice the timeout, once the range is done, and are reported
// garbled if they never answer cleanly; an address that answers with an exception
// is reported so. Each baud rate keeps its own silence between frames.
class Scanner : public QObject {
    Q_OBJECT
public:
    // The reply to a read of one register.
    static constexpr int ProbeReplyBytes = 7;
    // A sweep asks hundreds of addresses, most of them empty: it waits for a quick
    // sensor's turnaround, and asks one that answered garbled again at twice that.
    static constexpr int ProbeTurnaroundMs = 30;

    // The timeout at a baud rate when none is asked: the line time plus the turnaround.
    static int automaticTimeoutMs(int baud);
    // The least timeout worth asking for at a baud rate: the line time of the exchange.
    static int leastTimeoutMs(int baud);

    explicit Scanner(ModbusMaster& master, QObject* parent = nullptr);

    void start(const QString& device, const ScanSettings& settings);
    // The sweep ends once the request on the line has ended, within one timeout, or at
    // once while the line is still being opened.
    void stop();
    bool isRunning() const { return running_; }
    // Whether the sweep waits for its line to open (a connection, a DTU to dial in).
    bool waitingForLine() const { return waitingForLine_; }

    // At most the time the sweep takes before it runs: every address silent, at each
    // baud rate its silence between frames and the timeout.
    static double estimateSeconds(const ScanSettings& settings);

signals:
    // Before each request: the baud rate and address asked, how many requests of the
    // sweep are done and in all, and the seconds it has yet to run.
    void progress(int baud, int station, int done, int total, int secondsLeft);
    void found(const FoundSensor& sensor);
    // The port could not be opened at a baud rate (or failed); finished follows. A network
    // port is swept once it is open, however long that takes.
    void failed(PortError error, const QString& text);
    // Always last; stopped when the sweep ended early, by stop() or a failure.
    void finished(bool stopped);

private:
    void nextBaud();
    // The line is open at the next baud rate: its sweep.
    void beginBaud();
    void beginRound(const QList<int>& stations, int timeoutMs);
    void next();
    void probe(int station);
    void readDecimalPoint(FoundSensor sensor);
    void end(bool stopped);
    int baud() const { return settings_.bauds[baudIndex_]; }
    int secondsLeft() const;

    ModbusMaster& master_;
    ScanSettings settings_;
    QString device_;
    int baudIndex_ = -1;
    QList<int> round_; // the addresses of this pass at this baud rate
    qsizetype position_ = 0;
    int roundTimeoutMs_ = 0;
    QList<int> garbled_; // addresses of this pass that answered garbled
    int retryRound_ = 0;
    int done_ = 0;
    int total_ = 0;
    bool running_ = false;
    bool stopping_ = false;
    bool waitingForLine_ = false; // being opened (a connection, a DTU to dial in)
    QElapsedTimer clock_;         // of the passes at this baud rate
    int doneAtBaud_ = 0;
};

// The response timeout of the sweep at a baud rate: the one asked for, but never
// less than the least worth setting there (Scanner::leastTimeoutMs).
int scanTimeoutMs(const ScanSettings& settings, int baud);
