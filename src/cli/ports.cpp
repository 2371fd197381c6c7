#include "cli/commands.h"
#include "cli/jsonline.h"
#include "cli/session.h"
#include "serial/portnames.h"

#include <QSerialPortInfo>
#include <algorithm>

namespace command {

// The system's serial ports, each with the COMn entry that stands for it.
int ports(Session& s)
{
    const QStringList devices = devicesForPorts(25);
    QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    auto entry = [&](const QSerialPortInfo& info) {
        const qsizetype i = devices.indexOf(info.systemLocation());
        return i < 0 ? 1000 : int(i);
    };
    std::stable_sort(infos.begin(), infos.end(),
                     [&](const auto& x, const auto& y) { return entry(x) < entry(y); });
    for (const QSerialPortInfo& info : infos) {
        const int i = entry(info);
        const QString com = i < 1000 ? QStringLiteral("COM%1").arg(i + 1) : QString();
        const QString vidPid = info.hasVendorIdentifier() && info.hasProductIdentifier()
                                   ? QStringLiteral("%1:%2")
                                         .arg(info.vendorIdentifier(), 4, 16, QChar(u'0'))
                                         .arg(info.productIdentifier(), 4, 16, QChar(u'0'))
                                   : QString();
        if (s.args().json) {
            s.print(JsonLine()
                        .add("com", com)
                        .add("device", info.systemLocation())
                        .add("description", info.description())
                        .add("manufacturer", info.manufacturer())
                        .add("serial_number", info.serialNumber())
                        .add("vid_pid", vidPid)
                        .text());
        } else {
            auto field = [](const QString& t) { return t.isEmpty() ? QStringLiteral("-") : t; };
            s.print(QStringLiteral("%1  %2  %3  %4  %5  %6")
                        .arg(field(com), -5)
                        .arg(info.systemLocation(), -16)
                        .arg(field(info.description()), field(info.manufacturer()),
                             field(info.serialNumber()), field(vidPid)));
        }
    }
    return ExitOk;
}

} // namespace command
