// The publisher's connection and queue, from its library, against a real mosquitto:
// the bound, the order after a drop, the counts.

#include "monitor/mqttpublisher.h"
#include "support/broker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

MqttSettings settingsFor(const Broker& broker, qsizetype bound)
{
    MqttSettings s;
    s.host = "127.0.0.1";
    s.port = broker.port();
    s.id = "queue";
    s.queueBound = bound;
    return s;
}

QString json(int n)
{
    return QStringLiteral("{\"n\":%1}").arg(n);
}

// The numbers of the readings the subscriber got, once each, in the order they came.
QList<int> received(Subscriber& sub)
{
    QList<int> numbers;
    for (const QString& m : sub.on("qh74t20/queue/1/state")) {
        const int n = QJsonDocument::fromJson(m.section(u' ', 2).toUtf8()).object()["n"].toInt();
        if (!numbers.contains(n))
            numbers << n;
    }
    return numbers;
}

} // namespace

class TestMqttPublisher : public QObject {
    Q_OBJECT
private slots:
    // No broker yet: past the bound the oldest go, counted; the rest arrive in order
    // once it comes.
    void boundWhileAway()
    {
        Broker broker;
        Subscriber sub(broker, "qh74t20/queue/#", true);
        broker.stop();
        MqttPublisher p(settingsFor(broker, 3), {1});
        QString error;
        QVERIFY(p.start(&error));
        for (int n = 1; n <= 5; ++n)
            p.reading(1, json(n));
        QCOMPARE(p.counts().queued, 5);
        QCOMPARE(p.counts().dropped, 2);
        broker.start();
        QTRY_VERIFY_WITH_TIMEOUT(p.isConnected(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(p.counts().published, 3, 5000);
        p.finish(2000);
        QCOMPARE(p.counts().unsent, 0);
        QTRY_COMPARE_WITH_TIMEOUT(received(sub), QList<int>({3, 4, 5}), 5000);
    }

    // The broker goes away while readings flow: those made meanwhile follow the ones
    // before, in order, none lost.
    void orderAfterADrop()
    {
        Broker broker;
        Subscriber sub(broker, "qh74t20/queue/#", true);
        MqttPublisher p(settingsFor(broker, 1000), {1});
        QString error;
        QVERIFY(p.start(&error));
        QTRY_VERIFY_WITH_TIMEOUT(p.isConnected(), 5000);
        int n = 0;
        for (; n < 10; ++n) {
            p.reading(1, json(n));
            QTest::qWait(10);
        }
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!p.isConnected(), 5000);
        for (; n < 20; ++n)
            p.reading(1, json(n));
        broker.start();
        QTRY_VERIFY_WITH_TIMEOUT(p.isConnected(), 10000);
        for (; n < 25; ++n)
            p.reading(1, json(n));
        QTRY_COMPARE_WITH_TIMEOUT(p.counts().published, 25, 10000);
        QVERIFY(p.counts().queued >= 10);
        p.finish(2000);
        QList<int> all;
        for (int i = 0; i < 25; ++i)
            all << i;
        QTRY_COMPARE_WITH_TIMEOUT(received(sub), all, 5000);
    }
};

QTEST_GUILESS_MAIN(TestMqttPublisher)
#include "tst_mqttpublisher.moc"
