#pragma once

#include "cli/cliargs.h"
#include "master/modbusmaster.h"
#include "modbus/requests.h"
#include "sensor/illuminance.h"
#include "sensor/reading.h"

#include <QObject>
#include <QTextStream>
#include <optional>

// A command's hold on the line: the port --port names, opened at a baud rate,
// one request at a time, and what to tell the user when something fails.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(const CliArgs& args);

    const CliArgs& args() const { return args_; }
    // The arguments as a reload gives them anew.
    void setArgs(const CliArgs& args) { args_ = args; }
    ModbusMaster& master() { return master_; }

    // The device --port stands for; when it stands for none, says why and gives the
    // exit code instead.
    struct Device {
        PortName port; // with the DTU's registration of --dtu-id
        int exitCode = ExitOk;
        QString why;
        // The name to open it by, a registration with it: never to be shown.
        QString name() const { return port.fullName(); }
    };
    Device device();
    // The same for other arguments (a reload's), said to no one.
    static Device deviceFor(const CliArgs& args);
    // How long a one-shot command waits for a DTU to dial in.
    static constexpr int DtuWaitMs = 30'000;
    // A one-shot command's response timeout when none is asked, before a network's margin.
    static constexpr int DefaultTimeoutMs = 1000;
    // Opens the line at --port and baud; the exit code of a failure, or nothing. A
    // network port is waited for, unless it waits for a DTU and the caller goes on
    // without one (a watch, which takes the DTU whenever it dials in).
    enum class Wait { ForTheLine, NotForADtu };
    std::optional<int> open(int baud, Wait wait = Wait::ForTheLine);
    // Sends a request and waits for how it ended.
    ModbusMaster::Outcome ask(const Frame& frame);
    // One register of a station, when the station answers with it.
    std::optional<quint16> askRegister(int station, int reg);
    // The same, with how the request ended when it brought no value.
    struct RegisterRead {
        std::optional<quint16> value;
        ModbusMaster::Outcome outcome;
    };
    RegisterRead readRegister(int station, int reg);

    // A read reply as a reading, or the exit code of what went wrong, said.
    struct ReadResult {
        int exitCode = ExitOk;
        Reading reading;
        double ms = 0;
    };
    ReadResult readingOf(const ModbusMaster::Outcome& o, const Request& request);
    // A read of registers as the window's "单次" would build it from its boxes.
    ReadResult readBlock(const QString& start, const QString& count);
    // All ten registers of a station.
    ReadResult readAll(int station);
    // Writes one parameter as "设置" does and reads it back: ExitOk when it reads back
    // as written, else the exit code of what went wrong, said; how it went, in the
    // words of a report ("written", "read back differs", "no reply", ...).
    struct Written {
        int exitCode = ExitOk;
        QString how;
    };
    Written writeParameter(int station, int reg, const QString& valueText);

    // Says why the window would refuse the request; returns the exit code.
    int refuse(const Request& request);
    // Station 0 reaches every sensor and no sensor answers it: refused, said, for a
    // command that needs an answer.
    std::optional<int> refuseBroadcast(int station);
    // Says why the port could not be opened.
    void portError();
    // Says what a failed request tells the user; returns the exit code.
    int failure(const ModbusMaster::Outcome& o, int station);
    // The same for a write whose reply did not check out: once its frame has gone out
    // the sensor may hold the new value, which is said, never a port failure alone.
    int writeFailure(const ModbusMaster::Outcome& o, int station, const QString& what);
    // How a request that brought no reply ended, in a report's words: "refused
    // (exception 2)", "garbled", "no reply", "port failed"; every command says it so.
    static QString outcomeText(const ModbusMaster::Outcome& o);
    // " (the gateway says: gateway target device failed to respond)" for a no reply a
    // Modbus TCP gateway said in its own words; empty otherwise.
    static QString gatewayWords(const ModbusMaster::Outcome& o);
    static int exitCodeOf(const ModbusMaster::Outcome& o);

    void print(const QString& line);
    // Lines already made as bytes (a command's many rows), after what was printed.
    void printBytes(const QByteArray& lines);
    void error(const QString& line);
    // Standard error as it is, for progress and summaries.
    QTextStream& err() { return err_; }

private:
    CliArgs args_;
    ModbusMaster master_;
    LuxScale scale_;
    QTextStream out_;
    QTextStream err_;
};
