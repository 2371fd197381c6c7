// The window on a bus behind a serial server (ser2net): its own reads, 总线监视 and the
// finder over tcp://, and 网络串口… keeping the mappings as a virtual COM driver would.

#include "fieldtools/busmonitor.h"
#include "fieldtools/finddialog.h"
#include "fieldtools/networkportsdialog.h"
#include "serial/portnames.h"
#include "support/named.h"
#include "support/recordingboxes.h"
#include "support/ser2net.h"
#include "support/simsession.h"

#include <QComboBox>
#include <QSpinBox>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>

class TestNetworkPorts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The mappings are kept in the settings: the test's own, not the user's.
        qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    }

    // Mappings added and removed, kept where the port list and the command line find them;
    // an address that is none is refused.
    void mappingsKept()
    {
        RecordingBoxes boxes;
        NetworkPortsDialog dialog(boxes);
        named<QComboBox>(&dialog, "端口")->setCurrentIndex(4);
        auto* address = named<QLineEdit>(&dialog, "网络地址");
        address->setText("tcp://192.168.1.50:4001");
        named<QPushButton>(&dialog, "添加")->click();
        address->setText("listen://9000");
        named<QComboBox>(&dialog, "端口")->setCurrentIndex(6);
        named<QPushButton>(&dialog, "添加")->click();
        QCOMPARE(deviceForPort(5), QString("tcp://192.168.1.50:4001"));
        QCOMPARE(deviceForPort(7), QString("listen://9000"));
        auto* table = named<QTableWidget>(&dialog, "网络串口列表");
        QCOMPARE(table->rowCount(), 2);
        address->setText("tcp://nowhere");
        named<QPushButton>(&dialog, "添加")->click();
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY(boxes.texts().first().contains("tcp://nowhere"));
        table->selectRow(0);
        named<QPushButton>(&dialog, "删除")->click();
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(deviceForPort(5), QString());
        setNetworkPorts({});
    }

    // COM1 on a serial server: the window reads through it as on the line, says that
    // the baud rate is the server's, and 总线监视 and the finder work over it too.
    void theWindowOverASerialServer()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321", "--pace"});
        Ser2net server(sim.link());
        setNetworkPorts({{1, server.url()}});
        qunsetenv("QH74T20_PORTS");
        auto boxes = std::make_unique<RecordingBoxes>();
        MainWindow window(std::move(boxes));
        window.show();
        QTRY_VERIFY(window.comm().PortOpen());
        QVERIFY(window.comm().isNetwork());
        QVERIFY(named<QLabel>(window.statusBar(), "lineNote")->text().contains("波特率由串口服务器设定"));
        Form& f = window.form();
        QTest::mouseClick(f.comDoOnce, Qt::LeftButton); // "单次"
        // The window's own rule: scaled by the decimal-point box, 0 so far.
        QTRY_COMPARE_WITH_TIMEOUT(f.txtValue[0]->text(), QString("1234"), 5000);

        BusMonitor* monitor = window.tools().busMonitor();
        monitor->show();
        named<QLineEdit>(monitor, "站号")->setText("1-2");
        named<QPushButton>(monitor, "开始")->click();
        auto* table = named<QTableWidget>(monitor, "各站读数");
        QTRY_COMPARE_WITH_TIMEOUT(table->item(1, 1)->text(), QString("432.1"), 5000);
        // The server restarts: the watch waits for it and goes on.
        server.stop();
        auto* status = named<QLabel>(monitor, "busStatus");
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("断开"), 5000);
        server.start();
        QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("已重新连接"), 40000);
        QTRY_COMPARE_WITH_TIMEOUT(table->item(0, 2)->text(), QString("正常"), 5000);
        named<QPushButton>(monitor, "停止")->click();
        QTRY_VERIFY(named<QPushButton>(monitor, "开始")->isEnabled());

        FindSensorDialog* finder = window.tools().finder();
        named<QSpinBox>(finder, "结束地址")->setValue(3);
        named<QPushButton>(finder, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(named<QPushButton>(finder, "开始")->isEnabled(), 20000);
        QCOMPARE(finder->found().size(), 2);
        QVERIFY(named<QLabel>(finder, "findStatus")->text().contains("网络串口") ||
                finder->found().first().baud == 9600);
        setNetworkPorts({});
    }

private:
    QTemporaryDir config_;
};

QTEST_MAIN(TestNetworkPorts)
#include "tst_networkports.moc"
