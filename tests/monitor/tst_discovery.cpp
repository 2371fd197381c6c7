// Home Assistant's discovery documents, as a pure function of the settings.

#include "monitor/hadiscovery.h"
#include "monitor/mqtttopics.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestDiscovery : public QObject {
    Q_OBJECT
private slots:
    // Home Assistant takes [a-zA-Z0-9_-] in a node id, whatever names the bus.
    void nodeIdOfCommonNames_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("node");
        QTest::newRow("by-id of a CH340") << "usb-1a86_USB2.0-Serial-if00-port0" << "qh74t20_usb-1a86_USB2_0-Serial-if00-port0";
        QTest::newRow("by-path") << "pci-0000:00:14.0-usb-0:2:1.0-port0" << "qh74t20_pci-0000_00_14_0-usb-0_2_1_0-port0";
        QTest::newRow("dotted id") << "x.y" << "qh74t20_x_y";
        QTest::newRow("Chinese") << QString::fromUtf8("温室1") << "qh74t20___1";
    }

    void nodeIdOfCommonNames()
    {
        QFETCH(QString, id);
        QFETCH(QString, node);
        MqttSettings s;
        s.id = id;
        s.discoveryPrefix = "homeassistant";
        QCOMPARE(MqttTopics(s).node(), node);
        const QList<DiscoveryMessage> messages = discoveryMessages(s, {7});
        // The illuminance, and whether anything is wrong with the station.
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[0].topic, QByteArray("homeassistant/sensor/" + node.toUtf8() + "/station_7/config"));
        QCOMPARE(messages[1].topic, QByteArray("homeassistant/binary_sensor/" + node.toUtf8() + "/station_7_problem/config"));
        // The state topic is the bus's own, as it is published.
        const QJsonObject config = QJsonDocument::fromJson(messages[0].payload).object();
        QCOMPARE(config["state_topic"].toString(), "qh74t20/" + id + "/7/state");
    }
};

QTEST_APPLESS_MAIN(TestDiscovery)
#include "tst_discovery.moc"
