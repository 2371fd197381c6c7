#pragma once

#include "cli/cliargs.h"
#include "master/modbusmaster.h"
#include "modbus/requests.h"
#include "sensor/reading.h"

#include <QFile>
#include <QObject>
#include <QTextStream>

// The commands of qh74t20-cli, one conversation at a time over the shared master.
class Cli : public QObject {
    Q_OBJECT
public:
    Cli();
    // Runs the command to its end and returns the exit code.
    int run(const CliArgs& args);

private:
    int ports();
    int scan();
    int read();
    int watch();
    int set();
    int address();

    // Opens the line at --port and --baud; the exit code of a failure, or nothing.
    std::optional<int> open(int baud);
    ModbusMaster::Outcome ask(const Frame& frame);
    // A read of registers as the window's "单次" would build it from its boxes.
    struct ReadResult {
        int exitCode = ExitOk;
        Reading reading;
        double ms = 0;
    };
    ReadResult readBlock(const QString& start, const QString& count);
    // A read reply made a reading, or the exit code of what went wrong, said.
    ReadResult readingOf(const ModbusMaster::Outcome& o, const Request& request);
    // One register of a station, when the station answers with it.
    std::optional<quint16> askRegister(int station, int reg);
    // Says why the window would refuse the request; returns the exit code.
    int refuse(const Request& request);
    // Says why the port could not be opened.
    void portError(ModbusMaster::PortError failed);
    // What a failed request tells the user; returns the exit code.
    int failure(const ModbusMaster::Outcome& o, int station);
    // The device --port stands for; says so when it stands for none.
    std::optional<QString> device();

    void print(const QString& line);
    void error(const QString& line);

    CliArgs a_;
    ModbusMaster master_;
    QTextStream out_;
    QTextStream err_;
};
