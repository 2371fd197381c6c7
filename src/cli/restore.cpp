/*
 * Brings a sensor back to the parameters in a backup file, in three passes: judge the whole file,
 * read what the sensor holds, then write only what differs. The order matters: a bad file is
 * turned down before the line is even opened. The writes are not a transaction, so a failure
 * halfway leaves the earlier ones in place.
 */
#include "cli/backup.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "modbus/requests.h"
#include "sensor/registers.h"
#include "text/jsonline.h"

#include <QFile>

namespace command {

// Writes the parameters of a backup that differ from what the sensor holds, by the
// window's rules, each read back. A file that is no backup, or holds a value the
// window would refuse, writes nothing.
int restore(Session& s)
{
    const CliArgs& a = s.args();
    QFile file(a.plan.file);
    if (!file.open(QIODevice::ReadOnly)) {
        s.error(QStringLiteral("cannot read %1: %2").arg(a.plan.file, file.errorString()));
        return ExitUsage;
    }
    const auto read = readBackup(file.readAll());
    if (const QString* why = std::get_if<QString>(&read)) {
        s.error(QStringLiteral("%1: %2; nothing was written").arg(a.plan.file, *why));
        return ExitUsage;
    }
    const Backup& b = std::get<Backup>(read);
    // A station on the command line outranks the one in the file, so a backup can go to a sensor
    // at another address.
    const QString stationText =
        a.given.contains("station") ? a.station : QString::number(b.station);
    // Every value judged before the first write.
    int station = b.station;
    for (const auto& [reg, value] : b.parameters) {
        // parameterWrite counts from the first writable register, hence the subtraction. This
        // request only serves the check; writeParameter builds its own for sending.
        const Request write =
            parameterWrite(reg - FirstWritableRegister, QString::number(value), stationText);
        if (!write.accepted()) {
            s.error(QStringLiteral("%1: %2 = %3: %4; nothing was written")
                        .arg(a.plan.file, registerName(reg))
                        .arg(value)
                        .arg(englishText(*write.refusal)));
            return ExitUsage;
        }
        station = write.frame[0];
    }
    if (const auto refused = s.refuseBroadcast(station))
        return *refused;
    if (const auto failed = s.open(a.given.contains("baud") ? a.baud : b.baud))
        return *failed;
    // One read from register 0 covers all the comparisons below, and makes the list index equal to
    // the register number.
    const Session::ReadResult now = s.readAll(station);
    if (now.exitCode != ExitOk)
        return now.exitCode;
    int differing = 0;
    for (const auto& [reg, value] : b.parameters) {
        // The raw word is converted before comparing: a signed offset held as 65531 must equal a
        // backup's -5.
        const int held = registerValue(reg, now.reading.registers.value(reg));
        if (held == value)
            continue;
        ++differing;
        // A dry run still counts the difference, so the closing "nothing to change" stays true.
        if (a.plan.dryRun) {
            if (a.json)
                s.print(JsonLine()
                            .add("name", registerName(reg))
                            .add("now", held)
                            .add("backup", value)
                            .text());
            else
                s.print(QStringLiteral("%1: %2 -> %3").arg(registerName(reg)).arg(held).arg(value));
            continue;
        }
        // The first failure ends the restore; writeParameter has already told the user why.
        if (const int failed = s.writeParameter(station, reg, QString::number(value)).exitCode)
            return failed;
        if (a.json)
            s.print(JsonLine()
                        .add("name", registerName(reg))
                        .add("value", value)
                        .add("verified", true)
                        .text());
        else
            s.print(QStringLiteral("%1 = %2, read back").arg(registerName(reg)).arg(value));
    }
    // Silence would leave the user wondering whether anything happened.
    if (differing == 0 && !a.json)
        s.print(QStringLiteral("nothing to change: station %1 already holds the backup's "
                               "parameters")
                    .arg(station));
    return ExitOk;
}

} // namespace command
