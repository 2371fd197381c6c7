#include "monitor/hadiscovery.h"

#include "version/version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QString discoveryNode(const QString& id)
{
    static const QRegularExpression other(QStringLiteral("[^a-zA-Z0-9_-]"));
    return QStringLiteral("qh74t20_") + QString(id).replace(other, QStringLiteral("_"));
}

QList<DiscoveryMessage> discoveryMessages(const MqttSettings& s, const QList<int>& stations)
{
    if (!s.discoveryPrefix)
        return {};
    const QString node = discoveryNode(s.id);
    const QJsonObject device{{"identifiers", QJsonArray{node}},
                             {"name", QStringLiteral("QH74T20 bus %1").arg(s.id)},
                             {"model", QStringLiteral("QH74T20")},
                             {"sw_version", QStringLiteral(QH74T20_VERSION)}};
    const QString busStatus = QString::fromUtf8(s.topic(QStringLiteral("status")));
    QList<DiscoveryMessage> messages;
    for (int station : stations) {
        const QJsonObject config{
            {"name", QStringLiteral("Station %1 illuminance").arg(station)},
            {"unique_id", QStringLiteral("%1_station_%2_illuminance").arg(node).arg(station)},
            {"device_class", "illuminance"},
            {"state_class", "measurement"},
            {"unit_of_measurement", "lx"},
            {"state_topic", QString::fromUtf8(s.topic(QStringLiteral("%1/state").arg(station)))},
            {"value_template", "{{ value_json.illuminance }}"},
            {"availability",
             QJsonArray{QJsonObject{{"topic", busStatus}},
                        QJsonObject{{"topic", QString::fromUtf8(s.topic(
                                                  QStringLiteral("%1/status").arg(station)))}}}},
            {"availability_mode", "all"},
            {"device", device}};
        messages << DiscoveryMessage{discoveryTopic(s, station),
                                     QJsonDocument(config).toJson(QJsonDocument::Compact)};
    }
    return messages;
}

QByteArray discoveryTopic(const MqttSettings& s, int station)
{
    return QStringLiteral("%1/sensor/%2/station_%3/config")
        .arg(s.discoveryPrefix.value_or(QStringLiteral("homeassistant")), discoveryNode(s.id))
        .arg(station)
        .toUtf8();
}

QByteArray discoveryStatusTopic(const MqttSettings& s)
{
    return (s.discoveryPrefix.value_or(QStringLiteral("homeassistant")) + QStringLiteral("/status"))
        .toUtf8();
}
