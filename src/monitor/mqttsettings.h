#pragma once

#include <QString>
#include <optional>
#include <variant>

// Where readings are published, and as what: the broker, the credentials and the
// topics, gathered and checked in one place before any connection is tried.
// A broker's address, as mqtt://HOST[:PORT] or, over TLS, mqtts://HOST[:PORT] gives it.
struct BrokerAddress {
    QString host;
    int port = 1883;
    bool tls = false;
    bool operator==(const BrokerAddress&) const = default;
};

// The broker of "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]"; what is wrong with the
// address otherwise, never repeating credentials written into it.
std::variant<BrokerAddress, QString> parseBroker(const QString& url);

struct MqttSettings {
    static constexpr qsizetype DefaultQueueBound = 10'000;
    static constexpr const char* DefaultPrefix = "qh74t20";
    static constexpr int DefaultQos = 1;

    BrokerAddress broker;
    QString caFile; // with TLS: the broker's CA; empty: the system's certificates
    QString user;
    QString password;
    QString prefix = QString::fromLatin1(DefaultPrefix);
    QString id; // the bus's name in the topics
    int qos = DefaultQos;
    std::optional<QString> discoveryPrefix; // Home Assistant's, when discovery is wanted
    qsizetype queueBound = DefaultQueueBound;

    // "mqtt://HOST:PORT" or "mqtts://HOST:PORT", never with credentials.
    QString server() const;
    // PREFIX/ID/tail.
    QByteArray topic(const QString& tail) const;
    bool operator==(const MqttSettings&) const = default;
};

// What is wrong with the settings' topic levels (a level holds no '/', '+' or '#').
std::optional<QString> checkTopicLevels(const MqttSettings& settings);

// A name fit for a topic level: /dev/ttyUSB0 is "ttyUSB0".
QString topicName(const QString& device);

// Where the connection to the broker stands, for the status line and the page.
enum class BrokerState { Off, Away, Connected };
// "off" (no broker asked for), "away", "connected".
const char* brokerKey(BrokerState state);

// The statuses, as the broker holds them.
inline constexpr char Online[] = "online";
inline constexpr char Offline[] = "offline";
