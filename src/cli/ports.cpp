/*
 * Prints a row for each COMn entry that stands for a device, then for the system's remaining
 * serial ports. Both loops hand their ports to one printing function, which joins the device with
 * what QSerialPortInfo knows of its adapter and with its stable links. A malformed entry in the
 * environment ends the command before the first row.
 */
#include "cli/commands.h"
#include "cli/session.h"
#include "line/portlock.h"
#include "serial/portnames.h"
#include "text/jsonline.h"

#include <QSerialPortInfo>

namespace command {

namespace {

QString vidPidOf(const QSerialPortInfo& info)
{
    // Both numbers or none: half a pair would not identify an adapter. The empty text shows as "-"
    // in the table.
    if (!info.hasVendorIdentifier() || !info.hasProductIdentifier())
        return QString();
    // Each number is four hex digits, zero-padded: vendor 0x403 with product 0x6001 gives
    // "0403:6001".
    return QStringLiteral("%1:%2")
        .arg(info.vendorIdentifier(), 4, 16, QChar(u'0'))
        .arg(info.productIdentifier(), 4, 16, QChar(u'0'));
}

void printPort(Session& s, const QString& com, const QString& device, const QSerialPortInfo& info,
               const QList<StableName>& stable)
{
    QStringList byId;
    // Links are matched on the resolved device, so the comparison does not depend on how the entry
    // spells it.
    const QString resolved = PortLock::resolved(device);
    for (const StableName& n : stable)
        if (n.device == resolved)
            byId << n.link;
    if (s.args().json) {
        s.print(JsonLine()
                    .add("com", com)
                    .add("device", device)
                    .add("description", info.description())
                    .add("manufacturer", info.manufacturer())
                    .add("serial_number", info.serialNumber())
                    .add("vid_pid", vidPidOf(info))
                    .add("by_id", byId)
                    .text());
        return;
    }
    auto field = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
    // The last four texts go in through one arg call, which does not scan them again: a "%5"
    // inside a description is printed as it is.
    s.print(QStringLiteral("%1  %2  %3  %4  %5  %6")
                .arg(field(com), -5)
                .arg(device, -16)
                .arg(field(info.description()), field(info.manufacturer()),
                     field(info.serialNumber()), field(vidPidOf(info))));
    // The name to give the service: it stays with its adapter.
    for (const QString& link : byId)
        s.print(QStringLiteral("       %1").arg(link));
}

} // namespace

// The COMn entries as the window resolves them, QH74T20_PORTS included, then the
// system's serial ports that no entry stands for; each with its stable by-id names.
int ports(Session& s)
{
    if (const QStringList bad = malformedPortEntries(); !bad.isEmpty()) {
        s.error(QStringLiteral("QH74T20_PORTS: \"%1\" is not COMn=DEVICE with n from 1 to %2")
                    .arg(bad.join(u','))
                    .arg(PortEntries));
        return ExitUsage;
    }
    const QStringList devices = devicesForPorts(PortEntries);
    const QList<StableName> stable = stableNames();
    const QList<QSerialPortInfo> system = QSerialPortInfo::availablePorts();
    // A device the system does not list gets an empty info, so its row is still printed, with
    // dashes.
    auto infoOf = [&](const QString& device) {
        for (const QSerialPortInfo& info : system)
            if (info.systemLocation() == device)
                return info;
        return QSerialPortInfo();
    };
    for (int i = 0; i < devices.size(); ++i)
        if (!devices[i].isEmpty())
            printPort(s, QStringLiteral("COM%1").arg(i + 1), devices[i], infoOf(devices[i]),
                      stable);
    for (const QSerialPortInfo& info : system)
        if (!devices.contains(info.systemLocation()))
            printPort(s, QString(), info.systemLocation(), info, stable);
    return ExitOk;
}

} // namespace command
