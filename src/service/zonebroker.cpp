/*
 * Remembers the topics asked for and hands them to whichever publisher is set, so that listeners
 * keep their one connection to heard() when the publisher is replaced.
 */
#include "service/zonebroker.h"

#include "monitor/mqttpublisher.h"

void ZoneBroker::setPublisher(MqttPublisher* publisher)
{
    // Without this, a publisher set twice would be heard twice, and a replaced one still alive
    // would be heard on.
    if (publisher_)
        disconnect(publisher_, &MqttPublisher::heard, this, &ZoneBroker::heard);
    publisher_ = publisher;
    if (!publisher_)
        return;
    connect(publisher_, &MqttPublisher::heard, this, &ZoneBroker::heard);
    for (const QByteArray& topic : topics_)
        publisher_->listen(topic);
}

void ZoneBroker::listen(const QByteArray& topic)
{
    if (!topics_.contains(topic))
        topics_ << topic;
    if (publisher_)
        publisher_->listen(topic);
}

bool ZoneBroker::connected() const
{
    return publisher_ && publisher_->isConnected();
}

bool ZoneBroker::send(const QByteArray& topic, const QByteArray& payload)
{
    return publisher_ && publisher_->command(topic, payload);
}
