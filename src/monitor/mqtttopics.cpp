/*
 * Builds topics as UTF-8 bytes from its own copy of the settings, and reads a zone's name back out
 * of a hold command. The discovery topics begin at their own prefix, not under PREFIX/ID, so they
 * bypass MqttSettings::topic().
 */
#include "monitor/mqtttopics.h"

#include <QRegularExpression>

QString MqttTopics::node() const
{
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_-]"));
    return QStringLiteral("qh74t20_") + QString(s_.id).replace(other, QStringLiteral("_"));
}

QString MqttTopics::discoveryPrefix() const
{
    return s_.discoveryPrefix.value_or(QStringLiteral("homeassistant"));
}

QByteArray MqttTopics::discoveryConfig(const char* component, const QString& object) const
{
    return QStringLiteral("%1/%2/%3/%4/config")
        .arg(discoveryPrefix(), QLatin1String(component), node(), object)
        .toUtf8();
}

std::optional<QString> MqttTopics::zoneOfHoldCommand(const QByteArray& topic) const
{
    const QByteArray head = s_.topic(QStringLiteral("zone/"));
    const QByteArray tail = "/hold/set";
    // The size has to be strictly greater because head and tail can share a slash:
    // "P/I/zone/hold/set" matches both with no name between them.
    if (!topic.startsWith(head) || !topic.endsWith(tail) ||
        topic.size() <= head.size() + tail.size())
        return std::nullopt;
    const QString zone =
        QString::fromUtf8(topic.mid(head.size(), topic.size() - head.size() - tail.size()));
    // A zone is a single level, so "zone/a/b/hold/set" is refused.
    if (zone.contains(u'/'))
        return std::nullopt;
    return zone;
}

QByteArray MqttTopics::homeAssistantStatus() const
{
    return (discoveryPrefix() + QStringLiteral("/status")).toUtf8();
}
