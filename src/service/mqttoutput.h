#pragma once

#include "service/zonebroker.h"
#include "service/zoneswitch.h"

#include <QTimer>

// A zone's output switched by another controller on the broker (a Home Assistant
// switch): commanded on its command topic, believed from what its state topic says,
// retained or not. A command its state topic does not confirm within the time, a state
// topic that says neither payload, or no broker to send on, is its fault.
class MqttOutput : public ZoneSwitch {
    Q_OBJECT
public:
    MqttOutput(ZoneBroker& broker, OutputAddress address, QByteArray stateTopic, QByteArray on,
               QByteArray off, qint64 confirmS, QObject* parent = nullptr);

    void read() override;
    void command(bool on) override;

private:
    void heard(const QByteArray& topic, const QByteArray& payload);
    void waited();

    ZoneBroker& broker_;
    QByteArray stateTopic_;
    QByteArray on_;
    QByteArray off_;
    std::optional<bool> said_;  // what the state topic said last
    std::optional<bool> asked_; // the command awaiting its confirmation
    QTimer wait_;               // for a confirmation, or for a first state
};
