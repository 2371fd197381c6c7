#include "portnames.h"

#include <QSerialPortInfo>
#include <QStringList>
#include <algorithm>

namespace {

QString fromEnvironment(int n)
{
    const QString mapping = qEnvironmentVariable("QH74T20_PORTS");
    const QString key = QStringLiteral("COM%1").arg(n);
    for (const QString& entry : mapping.split(u',', Qt::SkipEmptyParts)) {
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
    qsizetype digits = name.size();
    while (digits > 0 && name[digits - 1].isDigit())
        --digits;
    return {name.first(digits), name.sliced(digits).toULongLong()};
}

} // namespace

QStringList orderedSystemPorts(QStringList names)
{
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        if (isUsbAdapter(a) != isUsbAdapter(b))
            return isUsbAdapter(a);
        return sortKey(a) < sortKey(b);
    });
    return names;
}

QString deviceForPort(int n)
{
#ifdef Q_OS_WIN
    return QStringLiteral("COM%1").arg(n);
#else
    if (n < 1)
        return QString();
    const QString named = fromEnvironment(n);
    if (!named.isEmpty())
        return named;
    QStringList names;
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        names << info.portName();
    names = orderedSystemPorts(names);
    if (n > names.size())
        return QString();
    for (const QSerialPortInfo& info : ports)
        if (info.portName() == names[n - 1])
            return info.systemLocation();
    return QString();
#endif
}
