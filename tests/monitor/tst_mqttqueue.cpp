// The readings waiting for the broker, without a broker: their order, the bound past
// which the oldest go, and a reading put back counted once.

#include "monitor/mqttqueue.h"

#include <QTest>

namespace {

MqttQueue::Message reading(int n)
{
    return {"qh74t20/bus/1/state", QByteArray::number(n), std::nullopt};
}

QList<int> drain(MqttQueue& q)
{
    QList<int> numbers;
    while (const auto m = q.take())
        numbers << m->payload.toInt();
    return numbers;
}

} // namespace

class TestMqttQueue : public QObject {
    Q_OBJECT
private slots:
    void orderAndBound()
    {
        MqttQueue q(3);
        for (int n = 1; n <= 5; ++n)
            q.push(reading(n));
        QCOMPARE(q.queued(), 5);
        QCOMPARE(q.dropped(), 2);
        QCOMPARE(drain(q), QList<int>({3, 4, 5}));
    }

    // A reading the connection refused at the last moment goes back to the front; one
    // that had waited already is not counted waiting twice.
    void putBackCountedOnce()
    {
        MqttQueue q(3);
        q.push(reading(2));
        q.push(reading(3));
        q.putBack(reading(1), false); // a fresh one, refused
        QCOMPARE(q.queued(), 3);
        const auto first = q.take();
        q.putBack(*first, true); // one that waited, refused again
        QCOMPARE(q.queued(), 3);
        QCOMPARE(drain(q), QList<int>({1, 2, 3}));
        // Full: the one put back is the oldest of all, and it goes.
        for (int n = 2; n <= 4; ++n)
            q.push(reading(n));
        q.putBack(reading(1), true);
        QCOMPARE(q.dropped(), 1);
        QCOMPARE(drain(q), QList<int>({2, 3, 4}));
    }
};

QTEST_APPLESS_MAIN(TestMqttQueue)
#include "tst_mqttqueue.moc"
