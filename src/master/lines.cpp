/*
 * Turns a port's name into the line that carries it. Names with one of three URL prefixes are
 * parsed by urlOf(), for the check in networkPortError() and for makeLine() alike, so both see the
 * same host and port; other names are serial devices. withDtu() writes the query items that
 * makeLine() reads back.
 */
#include "master/lines.h"

#include "master/networklines.h"
#include "master/serialline.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

constexpr int ModbusTcpPort = 502;

// The URL of a network port; "listen://9000" and "listen://:9000" leave the address
// out, which is loopback.
QUrl urlOf(const QString& name)
{
    // QUrl would read a lone 9000 as the host, so loopback is put before it and any query is
    // carried over.
    static const QRegularExpression bare(QStringLiteral("^listen://:?(\\d+)(\\?.*)?$"));
    const QRegularExpressionMatch m = bare.match(name);
    return QUrl(m.hasMatch() ? QStringLiteral("listen://127.0.0.1:") + m.captured(1) + m.captured(2)
                             : name,
                QUrl::StrictMode);
}

} // namespace

bool isNetworkPort(const QString& name)
{
    return name.startsWith(QLatin1String("tcp://")) ||
           name.startsWith(QLatin1String("modbus-tcp://")) ||
           name.startsWith(QLatin1String("listen://"));
}

std::optional<QString> networkPortError(const QString& name)
{
    if (!isNetworkPort(name))
        return std::nullopt;
    const QUrl u = urlOf(name);
    // QUrl gives -1 for a port left out, so the test for 0 or less catches that too; modbus-tcp
    // has a default instead.
    const bool needsPort = u.scheme() != QLatin1String("modbus-tcp");
    if (!u.isValid() || u.host().isEmpty() || (needsPort && u.port() <= 0) || !u.userInfo().isEmpty() ||
        !(u.path().isEmpty() || u.path() == QLatin1String("/")))
        return QStringLiteral("\"%1\" is not tcp://HOST:PORT, modbus-tcp://HOST[:PORT] or "
                              "listen://[ADDR:]PORT")
            .arg(u.isValid() ? u.toDisplayString(QUrl::RemoveUserInfo) : name);
    return std::nullopt;
}

std::unique_ptr<Line> makeLine(const QString& name)
{
    // A malformed network name also becomes a SerialLine, with no error from here:
    // networkPortError() tells why.
    if (!isNetworkPort(name) || networkPortError(name))
        return std::make_unique<SerialLine>(name);
    const QUrl u = urlOf(name);
    const QUrlQuery query(u);
    const bool echo = query.queryItemValue(QStringLiteral("echo")) == QLatin1String("1");
    if (u.scheme() == QLatin1String("tcp"))
        return std::make_unique<TcpStreamLine>(u.host(), quint16(u.port()), echo);
    if (u.scheme() == QLatin1String("modbus-tcp"))
        return std::make_unique<ModbusTcpLine>(u.host(), quint16(u.port(ModbusTcpPort)));
    return std::make_unique<ListenLine>(
        QHostAddress(u.host()), quint16(u.port()),
        query.queryItemValue(QStringLiteral("dtu-id"), QUrl::FullyDecoded).toUtf8(),
        query.queryItemValue(QStringLiteral("dtu-heartbeat"), QUrl::FullyDecoded).toUtf8());
}

QString withDtu(const QString& name, const QString& registration, const QString& heartbeat)
{
    if (!name.startsWith(QLatin1String("listen://")) || (registration.isEmpty() && heartbeat.isEmpty()))
        return name;
    QUrlQuery query;
    // Encoded first, so that & or = in the text cannot split the query: A&B is added as A%26B, and
    // makeLine() decodes it again.
    if (!registration.isEmpty())
        query.addQueryItem(QStringLiteral("dtu-id"), QString::fromUtf8(QUrl::toPercentEncoding(registration)));
    if (!heartbeat.isEmpty())
        query.addQueryItem(QStringLiteral("dtu-heartbeat"), QString::fromUtf8(QUrl::toPercentEncoding(heartbeat)));
    // Added items go last, and queryItemValue() returns the first match, so a dtu-id already in
    // the name wins.
    return name + (name.contains(u'?') ? u'&' : u'?') + query.toString(QUrl::FullyEncoded);
}
