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
    s.broker.host = "127.0.0.1";
    s.broker.port = broker.port();
    s.id = "queue";
    s.queueBound = bound;
    return s;
}

QJsonObject payloadOf(const QString& message)
{
    return QJsonDocument::fromJson(message.section(u' ', 2).toUtf8()).object();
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
        p.drain(2000);
        QTRY_VERIFY_WITH_TIMEOUT(p.isDrained(), 5000);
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
        p.drain(2000);
        QTRY_VERIFY_WITH_TIMEOUT(p.isDrained(), 5000);
        QList<int> all;
        for (int i = 0; i < 25; ++i)
            all << i;
        QTRY_COMPARE_WITH_TIMEOUT(received(sub), all, 5000);
    }

    // A reload to other settings while readings flow: the new publisher runs beside the
    // one that drains, and the broker hears every reading once and in order; on the same
    // broker and topics the bus's retained status stays "online" throughout, neither
    // the old connection's last word nor its will said.
    void handOverWhileReadingsFlow_data()
    {
        QTest::addColumn<int>("qosAfter");
        QTest::addColumn<QString>("idAfter");
        QTest::newRow("qos 0 to 1") << 1 << "queue";
        QTest::newRow("qos 0 to 2") << 2 << "queue";
        QTest::newRow("other topics") << 1 << "other";
    }
    void handOverWhileReadingsFlow()
    {
        QFETCH(int, qosAfter);
        QFETCH(QString, idAfter);
        Broker broker;
        Subscriber sub(broker, "qh74t20/#");
        MqttSettings before = settingsFor(broker, 1000);
        before.qos = 0;
        auto p = std::make_unique<MqttPublisher>(before, QList<int>{1});
        QString error;
        QVERIFY(p->start(&error));
        QTRY_VERIFY_WITH_TIMEOUT(p->isConnected(), 5000);
        int n = 0;
        for (; n < 50; ++n) {
            p->reading(1, json(n));
            QTest::qWait(2);
        }
        MqttSettings afterSettings = before;
        afterSettings.qos = qosAfter;
        afterSettings.id = idAfter;
        auto next = std::make_unique<MqttPublisher>(afterSettings, QList<int>{1});
        QVERIFY(next->start(&error));
        p->handOver(*next, 2000);
        // Readings go on at once to the new one, while the old drains.
        for (; n < 300; ++n) {
            next->reading(1, json(n));
            if (n % 10 == 0)
                QTest::qWait(1);
        }
        QTRY_VERIFY_WITH_TIMEOUT(p->isDrained(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(next->counts().published, qint64(300 - 50), 10000);
        QList<int> all;
        for (int i = 0; i < 300; ++i)
            all << i;
        // As the subscriber heard them, across both connections' topics.
        QList<int> got;
        for (const QString& m : sub.messages())
            if (m.section(u' ', 1, 1).endsWith("/1/state"))
                got << payloadOf(m)["n"].toInt();
        QCOMPARE(got, all);
        const QStringList statuses = sub.on("qh74t20/queue/status");
        if (idAfter == "queue")
            QVERIFY2(!statuses.join(u'\n').contains("offline"), qPrintable(statuses.join(u'\n')));
        else
            QCOMPARE(retained(broker).filter("qh74t20/queue/status").value(0), QString("1 qh74t20/queue/status offline"));
        next->drain(2000);
        QTRY_VERIFY_WITH_TIMEOUT(next->isDrained(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestMqttPublisher)
#include "tst_mqttpublisher.moc"
