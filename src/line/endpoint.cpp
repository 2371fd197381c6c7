/*
 * Turns what a user types as an address into a host and port, and back into text. parseEndpoint()
 * matches the trimmed text against one pattern, settles which part is the port, fills in loopback
 * or the default port, then checks the result against the caller's rules; a failed step gives
 * nothing, with no reason.
 */
#include "line/endpoint.h"

#include <QRegularExpression>

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");

std::optional<quint16> portOf(const QString& digits)
{
    bool ok = false;
    const int port = digits.toInt(&ok);
    // Five digits can still be too large: 65536 passes the pattern and is refused here, as is 0.
    if (!ok || port < 1 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

} // namespace

QString Endpoint::text() const
{
    // A colon marks an IPv6 host: ::1 and 502 give [::1]:502.
    return host.contains(u':') ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                               : QStringLiteral("%1:%2").arg(host).arg(port);
}

QHostAddress Endpoint::address() const
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    // No lookup is made: a host name gives a null address, which parseEndpoint() relies on for
    // listening.
    return QHostAddress(host);
}

std::optional<Endpoint> parseEndpoint(const QString& text, EndpointRules rules)
{
    // [v6]:port, host:port, port, or a host alone where a port goes without saying.
    static const QRegularExpression form(QStringLiteral(
        "^(?:\\[([0-9A-Fa-f:.]+)\\]|([0-9A-Za-z][0-9A-Za-z.-]*))?(?::([0-9]{1,5}))?$"));
    const QString t = text.trimmed();
    const QRegularExpressionMatch m = form.match(t);
    if (t.isEmpty() || !m.hasMatch())
        return std::nullopt;
    QString host = m.captured(1) + m.captured(2);
    QString port = m.captured(3);
    // A number alone is a port on loopback, never a host.
    if (m.captured(1).isEmpty() && port.isEmpty() && !host.isEmpty() &&
        host.contains(QRegularExpression(QStringLiteral("^[0-9]+$")))) {
        port = host;
        host = Loopback;
    }
    if (host.isEmpty())
        host = Loopback;
    Endpoint e{host, 0};
    if (!port.isEmpty()) {
        const auto p = portOf(port);
        if (!p)
            return std::nullopt;
        e.port = *p;
    } else if (rules.defaultPort > 0) {
        e.port = rules.defaultPort;
    } else {
        return std::nullopt;
    }
    if (!m.captured(1).isEmpty() && QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    if (rules.listening && e.address().isNull())
        return std::nullopt;
    return e;
}
