/*
 * Reads the name of a port, serial path or network address, into a PortName, and writes it back.
 * parsePortName() picks the kind by prefix, leaves the address to parseEndpoint(), and then
 * accepts only the options that kind takes; the result is either the port or a message saying what
 * is wrong. text() and fullName() go the other way, the first hiding what may be secret.
 */
#include "line/portname.h"

#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr quint16 ModbusTcpPort = 502;

struct Scheme {
    const char* prefix;
    PortName::Kind kind;
};
constexpr Scheme Schemes[] = {{"tcp://", PortName::Kind::TcpStream},
                              {"modbus-tcp://", PortName::Kind::ModbusTcp},
                              {"listen://", PortName::Kind::Listen}};

const char* prefixOf(PortName::Kind kind)
{
    for (const Scheme& s : Schemes)
        if (s.kind == kind)
            return s.prefix;
    return "";
}

// What a name that is not one says of it: never its options, which may hold a secret.
QString malformed(const QString& name)
{
    return QStringLiteral("\"%1\" is not tcp://HOST:PORT, modbus-tcp://HOST[:PORT] or "
                          "listen://[ADDR:]PORT")
        .arg(name.section(u'?', 0, 0));
}

QString encoded(const QString& value)
{
    // A value may hold '&' or '=': "a&b" is written a%26b, which the parser decodes again.
    return QString::fromUtf8(QUrl::toPercentEncoding(value));
}

QString withQuery(const PortName& p, bool secretsShown)
{
    QStringList options;
    if (p.echo)
        options << QStringLiteral("echo=1");
    if (!p.dtuId.isEmpty())
        options << QStringLiteral("dtu-id=") +
                       (secretsShown ? encoded(p.dtuId) : QStringLiteral("***"));
    // Left out of text() altogether, while the registration shows as *** so that one can see it is
    // set.
    if (!p.dtuHeartbeat.isEmpty() && secretsShown)
        options << QStringLiteral("dtu-heartbeat=") + encoded(p.dtuHeartbeat);
    const QString base = QLatin1String(prefixOf(p.kind)) + p.endpoint.text();
    return options.isEmpty() ? base : base + u'?' + options.join(u'&');
}

// A device path, with its options after a '?' unless the path itself has one.
std::variant<PortName, QString> serialPort(const QString& name)
{
    PortName p;
    const qsizetype q = name.indexOf(u'?');
    if (q < 0 || QFileInfo::exists(name)) {
        p.device = name;
        return p;
    }
    p.device = name.first(q);
    // An option given twice keeps its last value; an unknown one refuses the whole name.
    for (const auto& [key, value] : QUrlQuery(name.sliced(q + 1)).queryItems(QUrl::FullyDecoded)) {
        if (key != QLatin1String("rs485") ||
            (value != QLatin1String("1") && value != QLatin1String("0")))
            return QStringLiteral("\"%1\" is no option of a serial port (it takes rs485=1)")
                .arg(key + u'=' + value);
        p.rs485 = value == QLatin1String("1");
    }
    return p;
}

} // namespace

QString PortName::text() const
{
    if (kind == Kind::Serial)
        return rs485 ? device + QStringLiteral("?rs485=1") : device;
    return withQuery(*this, false);
}

QString PortName::fullName() const
{
    return kind == Kind::Serial ? text() : withQuery(*this, true);
}

bool isNetworkPort(const QString& name)
{
    for (const Scheme& s : Schemes)
        if (name.startsWith(QLatin1String(s.prefix)))
            return true;
    return false;
}

std::variant<PortName, QString> parsePortName(const QString& name)
{
    PortName p;
    const Scheme* scheme = nullptr;
    for (const Scheme& s : Schemes)
        if (name.startsWith(QLatin1String(s.prefix)))
            scheme = &s;
    // Anything without a known prefix is taken for a device path, even a misspelt scheme.
    if (!scheme)
        return serialPort(name);
    p.kind = scheme->kind;
    QString rest = name.sliced(qstrlen(scheme->prefix));
    const qsizetype q = rest.indexOf(u'?');
    const QUrlQuery query(q < 0 ? QString() : rest.sliced(q + 1));
    if (q >= 0)
        rest.truncate(q);
    if (rest.endsWith(u'/'))
        rest.chop(1);
    const auto endpoint =
        parseEndpoint(rest, {p.kind == PortName::Kind::ModbusTcp ? ModbusTcpPort : quint16(0),
                             p.kind == PortName::Kind::Listen});
    if (!endpoint)
        return malformed(name);
    p.endpoint = *endpoint;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        const bool forListen = p.kind == PortName::Kind::Listen;
        // Echo is refused for Modbus TCP, where answers come back as replies to requests and not
        // as raw bytes from the bus.
        if (key == QLatin1String("echo") && p.kind != PortName::Kind::ModbusTcp &&
            (value == QLatin1String("1") || value == QLatin1String("0")))
            p.echo = value == QLatin1String("1");
        else if (key == QLatin1String("dtu-id") && forListen && !value.isEmpty())
            p.dtuId = value;
        else if (key == QLatin1String("dtu-heartbeat") && forListen && !value.isEmpty())
            p.dtuHeartbeat = value;
        else
            return QStringLiteral("\"%1\" is no option of %2 (it takes %3)")
                .arg(key + u'=' + (key == QLatin1String("dtu-id") ? QStringLiteral("...") : value),
                     QLatin1String(scheme->prefix),
                     p.kind == PortName::Kind::ModbusTcp ? QStringLiteral("none")
                     : forListen ? QStringLiteral("echo=1, dtu-id=TEXT and dtu-heartbeat=TEXT")
                                 : QStringLiteral("echo=1"));
    }
    return p;
}

PortName withDtu(PortName port, const QString& registration, const QString& heartbeat)
{
    if (port.kind != PortName::Kind::Listen)
        return port;
    // An empty argument means not given, so what the port name itself said stays.
    if (!registration.isEmpty())
        port.dtuId = registration;
    if (!heartbeat.isEmpty())
        port.dtuHeartbeat = heartbeat;
    return port;
}
