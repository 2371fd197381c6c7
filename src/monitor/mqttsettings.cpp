/*
 * Turns a broker's address into its parts and back, and builds and checks the names readings are
 * published under. Both checks return a complaint as text: parseBroker() as the second alternative
 * of its variant, checkTopicLevels() as an optional left empty when it finds nothing. topic()
 * joins its parts unchecked, so the levels have to be checked beforehand.
 */
#include "monitor/mqttsettings.h"

#include <QRegularExpression>
#include <QUrl>

QString MqttSettings::server() const
{
    return QStringLiteral("%1://%2:%3")
        .arg(broker.tls ? "mqtts" : "mqtt", broker.host)
        .arg(broker.port);
}

QByteArray MqttSettings::topic(const QString& tail) const
{
    return (prefix + u'/' + id + u'/' + tail).toUtf8();
}

std::variant<BrokerAddress, QString> parseBroker(const QString& url)
{
    // StrictMode makes a malformed address invalid instead of letting Qt mend it.
    const QUrl u(url, QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    // A lone "/" passes as a path, a longer one does not. The complaint leaves out an invalid
    // address altogether, since credentials cannot be reliably parted from it.
    if (!u.isValid() || (scheme != "mqtt" && scheme != "mqtts") || u.host().isEmpty() ||
        !(u.path().isEmpty() || u.path() == "/") || !u.userInfo().isEmpty())
        return QStringLiteral(
                   "\"%1\" is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT] (credentials "
                   "come from the environment or a file, never the address)")
            .arg(u.isValid() ? u.toDisplayString(QUrl::RemoveUserInfo)
                             : QStringLiteral("the broker's address"));
    const bool tls = scheme == "mqtts";
    return BrokerAddress{u.host(), u.port(tls ? 8883 : 1883), tls};
}

std::optional<QString> checkTopicLevels(const MqttSettings& s)
{
    static const QRegularExpression level(QStringLiteral("^[^/+#]+$"));
    // An unset discovery prefix is checked as "x", which passes; "a/b" does not.
    for (const QString& part : {s.prefix, s.id, s.discoveryPrefix.value_or("x")})
        if (!part.isEmpty() && !level.match(part).hasMatch())
            return QStringLiteral("\"%1\" cannot be a level of an MQTT topic").arg(part);
    return std::nullopt;
}

QString topicName(const QString& device)
{
    // "/dev/bus:1" gives "bus_1"; a path ending in '/' has an empty last section and gives "bus".
    QString name = device.section(u'/', -1);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("bus") : name;
}

const char* brokerKey(BrokerState state)
{
    switch (state) {
    case BrokerState::Off:
        return "off";
    case BrokerState::Away:
        return "away";
    case BrokerState::Connected:
        return "connected";
    }
    return "";
}
