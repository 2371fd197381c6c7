/*
 * Reads one block of registers and prints it, as a single JSON line or as a heading with a row per
 * register. The session builds, sends and decodes the request and has already said what went
 * wrong, so a failure only passes its exit code on.
 */
#include "cli/commands.h"
#include "cli/session.h"
#include "monitor/stationdocument.h"
#include "sensor/registers.h"

namespace command {

// Reads registers once, as the window's "单次" builds the request.
int read(Session& s)
{
    if (const auto failed = s.open(s.args().baud))
        return *failed;
    const Session::ReadResult result = s.readBlock(s.args().read.start, s.args().read.count);
    if (result.exitCode != ExitOk)
        return result.exitCode;
    const Reading& r = result.reading;
    if (s.args().json) {
        s.print(StationDocument{r.station, &r, result.ms, {}}.line().text());
        return ExitOk;
    }
    s.print(QStringLiteral("station %1, registers %2-%3, response %4 ms")
                .arg(r.station)
                .arg(r.start)
                .arg(r.start + r.registers.size() - 1)
                .arg(result.ms, 0, 'f', 1));
    for (qsizetype j = 0; j < r.registers.size(); ++j) {
        // j counts within the block: with start 4, j = 2 is register 6.
        const int reg = int(r.start + j);
        QString line = QStringLiteral("%1  %2  %3")
                           .arg(reg, 3)
                           .arg(registerName(reg), -17)
                           .arg(registerValue(reg, r.registers[j]), 6);
        // The lux value is missing when the decimal point was neither in the block nor obtained
        // separately.
        if (reg == 0)
            line += QStringLiteral("  illuminance %1 lux")
                        .arg(r.lux ? r.lux->text() : QStringLiteral("unknown (no decimal point)"));
        s.print(line);
    }
    return ExitOk;
}

} // namespace command
