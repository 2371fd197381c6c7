#include "service/mqttoutput.h"

MqttOutput::MqttOutput(ZoneBroker& broker, OutputAddress address, QByteArray stateTopic,
                       QByteArray on, QByteArray off, qint64 confirmS, QObject* parent)
    : ZoneSwitch(std::move(address), parent), broker_(broker), stateTopic_(std::move(stateTopic)),
      on_(std::move(on)), off_(std::move(off))
{
    wait_.setSingleShot(true);
    wait_.setInterval(int(confirmS * 1000));
    connect(&wait_, &QTimer::timeout, this, &MqttOutput::waited);
    connect(&broker_, &ZoneBroker::heard, this, &MqttOutput::heard);
    broker_.listen(stateTopic_);
}

void MqttOutput::read()
{
    // Without the broker nothing it said before can be believed to stand.
    if (!broker_.connected()) {
        fail(QStringLiteral("the broker is away"));
        return;
    }
    // The state comes when the far end says it; a state said before stands until then.
    if (said_)
        found(*said_, std::nullopt);
    else if (!wait_.isActive())
        wait_.start();
}

void MqttOutput::command(bool on)
{
    if (busy())
        return;
    if (!broker_.send(address().topic.toUtf8(), on ? on_ : off_)) {
        fail(QStringLiteral("the broker is away"));
        return;
    }
    begin(on);
    asked_ = on;
    wait_.start();
}

void MqttOutput::heard(const QByteArray& topic, const QByteArray& payload)
{
    if (topic != stateTopic_)
        return;
    if (payload != on_ && payload != off_) {
        fail(QStringLiteral("%1 says \"%2\", neither %3 nor %4")
                 .arg(QString::fromUtf8(stateTopic_), QString::fromUtf8(payload.left(32)),
                      QString::fromUtf8(on_), QString::fromUtf8(off_)));
        return;
    }
    said_ = payload == on_;
    // What the switch said before it took the command is no answer to it.
    if (asked_ && *said_ != *asked_)
        return;
    wait_.stop();
    found(*said_, std::exchange(asked_, std::nullopt));
}

void MqttOutput::waited()
{
    const std::optional<bool> asked = std::exchange(asked_, std::nullopt);
    if (said_ && asked) {
        found(*said_, asked); // it still says otherwise: the command was not followed
        return;
    }
    fail(QStringLiteral("%1 said nothing within %2 s")
             .arg(QString::fromUtf8(stateTopic_))
             .arg(wait_.interval() / 1000));
}
