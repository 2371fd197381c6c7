/*
 * Finds the device behind each numbered COM entry. Outside Windows an entry in QH74T20_PORTS comes
 * first, then a stored network port, then the system's port at the same place in sorted order; on
 * Windows it is the network port or the COM name itself. devicesForPorts resolves a whole run of
 * entries, and deviceForPort takes the same order for one, listing the system's ports only when
 * nothing names it.
 */
#include "serial/portnames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSerialPortInfo>
#include <algorithm>

#ifndef Q_OS_WIN
namespace {

QString fromEnvironment(const QString& mapping, int n)
{
    const QString key = QStringLiteral("COM%1").arg(n);
    for (const QString& entry : mapping.split(u',', Qt::SkipEmptyParts)) {
        // An entry without a key before the "=" is passed over. The first entry with the key
        // decides, and an empty value there counts as not named.
        const qsizetype eq = entry.indexOf(u'=');
        if (eq > 0 && entry.first(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return entry.sliced(eq + 1).trimmed();
    }
    return QString();
}

bool isUsbAdapter(const QString& name)
{
    return name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

// "ttyS10" sorts as ("ttyS", 10), so ttyS2 comes before ttyS10.
std::pair<QString, qulonglong> sortKey(const QString& name)
{
    // Only trailing digits are split off; a name without them gets the number 0.
    qsizetype digits = name.size();
    while (digits > 0 && name[digits - 1].isDigit())
        --digits;
    return {name.first(digits), name.sliced(digits).toULongLong()};
}

} // namespace

QStringList orderedSystemPorts(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // USB adapters come before all other ports, so they take the lowest free places.
        if (isUsbAdapter(a) != isUsbAdapter(b))
            return isUsbAdapter(a);
        return sortKey(a) < sortKey(b);
    });
    return names;
}
#endif

QStringList malformedPortEntries()
{
    QStringList malformed;
#ifndef Q_OS_WIN
    static const QRegularExpression entry(QStringLiteral("^\\s*COM([0-9]+)\\s*=\\s*\\S"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (const QString& text :
         qEnvironmentVariable("QH74T20_PORTS").split(u',', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = entry.match(text);
        // A number too large for int also becomes 0, so it is reported with the rest.
        const int n = m.hasMatch() ? m.captured(1).toInt() : 0;
        if (n < 1 || n > PortEntries)
            malformed << text;
    }
#endif
    return malformed;
}

QMap<int, QString> networkPorts()
{
    QSettings settings(QStringLiteral("qh74t20"), QStringLiteral("ports"));
    QMap<int, QString> ports;
    settings.beginGroup(QStringLiteral("network"));
    for (const QString& key : settings.childKeys()) {
        const int n = QStringView(key).sliced(3).toInt();
        if (key.startsWith(QLatin1String("COM")) && n >= 1 && n <= PortEntries)
            ports.insert(n, settings.value(key).toString());
    }
    return ports;
}

void setNetworkPorts(const QMap<int, QString>& ports)
{
    QSettings settings(QStringLiteral("qh74t20"), QStringLiteral("ports"));
    // The whole group goes first; otherwise ports missing from the new map would stay stored. This
    // must precede beginGroup, which makes keys relative to the group.
    settings.remove(QStringLiteral("network"));
    settings.beginGroup(QStringLiteral("network"));
    for (auto it = ports.cbegin(); it != ports.cend(); ++it)
        settings.setValue(QStringLiteral("COM%1").arg(it.key()), it.value());
}

QStringList devicesForPorts(int count)
{
    QStringList devices;
    const QMap<int, QString> network = networkPorts();
#ifdef Q_OS_WIN
    for (int n = 1; n <= count; ++n)
        devices << network.value(n, QStringLiteral("COM%1").arg(n));
#else
    const QString mapping = qEnvironmentVariable("QH74T20_PORTS");
    for (int n = 1; n <= count; ++n) {
        const QString named = fromEnvironment(mapping, n);
        // An empty string marks an entry still to be filled from the system's list.
        devices << (named.isEmpty() ? network.value(n) : named);
    }
    if (!devices.contains(QString()))
        return devices; // all named: the system's list, slow to make, is not needed
    const auto ports = QSerialPortInfo::availablePorts();
    QStringList names;
    for (const QSerialPortInfo& info : ports)
        names << info.portName();
    names = orderedSystemPorts(names);
    for (int n = 1; n <= count; ++n) {
        QString& device = devices[n - 1];
        // The place is the entry's own number, not the next unused port: with COM1 named, COM2
        // still takes the second system port. Entries past the end of the list stay empty.
        if (device.isEmpty() && n <= names.size()) {
            const auto it = std::find_if(ports.begin(), ports.end(), [&](const QSerialPortInfo& p) {
                return p.portName() == names[n - 1];
            });
            // The search cannot fail, as names was made from ports.
            device = it->systemLocation();
        }
    }
#endif
    return devices;
}

QString deviceForPort(int n)
{
    if (n < 1)
        return QString();
#ifndef Q_OS_WIN
    // A named entry needs no listing of the system's ports.
    const QString named = fromEnvironment(qEnvironmentVariable("QH74T20_PORTS"), n);
    if (!named.isEmpty())
        return named;
#endif
    const QString network = networkPorts().value(n);
    if (!network.isEmpty())
        return network;
    // The list has n entries, so the last is the one asked for; it may be empty.
    return devicesForPorts(n).value(n - 1);
}

QList<StableName> stableNames(const QString& folder)
{
    QList<StableName> names;
    const QDir dir(folder);
    // System is needed to list links to device nodes, which are not regular files.
    for (const QFileInfo& link : dir.entryInfoList(QDir::System | QDir::Files, QDir::Name)) {
        // A link whose target is gone has an empty canonical path and is left out below.
        const QString device = link.canonicalFilePath();
        if (link.isSymLink() && !device.isEmpty())
            names << StableName{link.absoluteFilePath(), device};
    }
    return names;
}
