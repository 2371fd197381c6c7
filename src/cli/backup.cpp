/*
 * Turns a reading into a JSON document and a JSON document back into the settings a restore needs.
 * The command checks its request, opens the port, reads the registers and writes the result to
 * stdout or to a file, stopping with an exit code at the first step that fails. In the other
 * direction the document is checked from the outside in: format, version, station, baud rate, then
 * registers. The first thing wrong is returned as text in place of a Backup, so a caller gets a
 * whole Backup or none.
 */
#include "cli/backup.h"

#include "cli/commands.h"
#include "cli/session.h"
#include "modbus/readframe.h"
#include "sensor/registers.h"
#include "sensor/serialbus.h"
#include "version/version.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <cstdio>

QJsonObject backupOf(const Reading& r, const QString& port, int baud)
{
    QJsonObject registers;
    // Bounded by both counts, so a reading with fewer registers gives a document with fewer names
    // and not an index past the end of the list.
    for (int reg = 0; reg < RegisterCount && reg < r.registers.size(); ++reg)
        registers[registerName(reg)] = registerValue(reg, r.registers[reg]);
    return {{"format", BackupFormat},
            {"format_version", BackupFormatVersion},
            {"tool", QStringLiteral("qh74t20-cli " QH74T20_VERSION)},
            {"time", isoTime(r.time)},
            {"port", port},
            {"baud", baud},
            {"station", r.station},
            {"registers", registers}};
}

namespace command {

// The station's ten registers by name in one JSON document, with where and when
// they were read, for restore.
int backup(Session& s)
{
    const CliArgs& a = s.args();
    const Request request = readRegisters(
        {a.station, QStringLiteral("3"), QStringLiteral("0"), QString::number(RegisterCount)});
    if (!request.accepted())
        return s.refuse(request);
    // frame[0] is the station address as the request builder encoded it. It is checked before the
    // port is opened, so a refused address causes no traffic.
    if (const auto refused = s.refuseBroadcast(request.frame[0]))
        return *refused;
    if (const auto failed = s.open(a.baud))
        return *failed;
    const Session::ReadResult read = s.readAll(request.frame[0]);
    if (read.exitCode != ExitOk)
        return read.exitCode;
    const QByteArray document =
        QJsonDocument(backupOf(read.reading, s.master().device(), a.baud)).toJson();
    if (a.out.isEmpty()) {
        std::fwrite(document.constData(), 1, size_t(document.size()), stdout);
        return ExitOk;
    }
    // Written beside and renamed over: a backup that cannot be written whole leaves the
    // one before it as it was.
    QSaveFile file(a.out);
    // The steps short-circuit: a failed open or a short write never reaches commit(), and without
    // commit() QSaveFile drops its temporary file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(document) != document.size() || !file.commit()) {
        s.error(QStringLiteral("cannot write %1: %2").arg(a.out, file.errorString()));
        return ExitFailed;
    }
    return ExitOk;
}

} // namespace command

std::variant<Backup, QString> readBackup(const QByteArray& document)
{
    QJsonParseError parsed;
    const QJsonDocument json = QJsonDocument::fromJson(document, &parsed);
    const QJsonObject o = json.object();
    if (parsed.error != QJsonParseError::NoError || !json.isObject() ||
        o["format"].toString() != BackupFormat)
        return QStringLiteral("not a backup made by qh74t20-cli backup");
    // A later format may say something this one cannot read.
    if (o["format_version"] != QJsonValue(BackupFormatVersion))
        return QStringLiteral("a backup of format version %1; this tool reads version %2")
            .arg(o["format_version"].toVariant().toString())
            .arg(BackupFormatVersion);
    // A JSON number is a double, so 3.0 gives 3 while 3.5, "3" and a missing key give nothing. The
    // limit of 1e9 keeps the last cast inside the range of int.
    auto whole = [](const QJsonValue& v) -> std::optional<int> {
        if (!v.isDouble() || v.toDouble() != double(qint64(v.toDouble())) ||
            qAbs(v.toDouble()) > 1e9)
            return std::nullopt;
        return int(v.toDouble());
    };
    Backup b;
    const auto station = whole(o["station"]);
    if (!station || *station < FirstStation || *station > LastStation)
        return QStringLiteral("its station is not an address from %1 to %2")
            .arg(FirstStation)
            .arg(LastStation);
    b.station = *station;
    const auto baud = whole(o["baud"]);
    if (!baud || !SensorBauds.contains(*baud))
        return QStringLiteral("its baud rate is not one the sensor offers");
    b.baud = *baud;
    const QJsonObject registers = o["registers"].toObject();
    // One unknown name refuses the whole document, so a misspelt register is reported under the
    // name it was given.
    for (auto it = registers.begin(); it != registers.end(); ++it)
        if (!registerOf(it.key()))
            return QStringLiteral("%1 is not a register of the sensor").arg(it.key());
    // Starts at the first writable register: those below it may be absent or hold anything, since
    // they are not restored. The pairs come out in ascending register order.
    for (int reg = FirstWritableRegister; reg < RegisterCount; ++reg) {
        const auto value = whole(registers[registerName(reg)]);
        if (!value)
            return QStringLiteral("%1 is missing or not a whole number").arg(registerName(reg));
        b.parameters << std::pair{reg, *value};
    }
    return b;
}
