#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class MqttPublisher;

// The broker as the zones' MQTT switches see it, whichever publisher the watch has now:
// a reload may replace the publisher, and what the switches listen to is listened to
// on the next one too.
class ZoneBroker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The watch's publisher from now on; none while MQTT is off.
    void setPublisher(MqttPublisher* publisher);
    void listen(const QByteArray& topic);
    // False while there is no connection to send it on.
    bool send(const QByteArray& topic, const QByteArray& payload);
    bool connected() const;

signals:
    void heard(const QByteArray& topic, const QByteArray& payload);

private:
    MqttPublisher* publisher_ = nullptr;
    QList<QByteArray> topics_;
};
