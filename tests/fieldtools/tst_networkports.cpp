// The window on a bus behind a serial server (ser2net): its own reads, 总线监视 and the
// finder over tcp://, and 网络串口… keeping the mappings as a virtual COM driver would.

#include "fieldtools/busmonitor.h"
#include "fieldtools/finddialog.h"
#include "fieldtools/networkportsdialog.h"
#include "form/pickcombobox.h"
#include "serial/portnames.h"
#include "support/helper.h"
#include "support/loopback.h"
#include "support/named.h"
#include "support/recordingboxes.h"
#include "support/ser2net.h"
#include "support/simsession.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFileInfo>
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
        QTRY_VERIFY(named<QLabel>(window.statusBar(), "lineNote")->text().contains("波特率由串口服务器设定"));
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

    // Every kind of network port works in the window as a COM port does: COM1 on a
    // Modbus TCP gateway, COM2 on a DTU that dials in; a reading (单次), a parameter
    // written (设置) and the address read (读地址) through each.
    void theWindowOverAGatewayAndADtu()
    {
        SimProcess sim({"--device", "1:1234", "--pace"});
        const QString device = QFileInfo(sim.link()).canonicalFilePath();
        const int gatewayPort = freePort();
        const int dtuPort = freePort();
        setNetworkPorts({{1, QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(gatewayPort)},
                         {2, QStringLiteral("listen://%1").arg(dtuPort)}});
        qunsetenv("QH74T20_PORTS");
        auto gateway = std::make_unique<Helper>(
            "python3", QStringList{supportScript("modbus_gateway.py"), QString::number(gatewayPort), device});
        QVERIFY(gateway->isReady());
        auto owned = std::make_unique<RecordingBoxes>();
        RecordingBoxes* boxes = owned.get();
        MainWindow window(std::move(owned));
        window.show();
        QTRY_VERIFY(window.comm().PortOpen());
        Form& f = window.form();
        auto readsAndWrites = [&](const QString& displayMax) {
            f.txtValue[0]->clear();
            QTest::mouseClick(f.comDoOnce, Qt::LeftButton); // "单次"
            QTRY_COMPARE_WITH_TIMEOUT(f.txtValue[0]->text(), QString("1234"), 10000);
            f.txtValue[8]->setText(displayMax);
            QTest::mouseClick(f.cmdSet[6], Qt::LeftButton); // "设置" of display_max
            QTRY_COMPARE_WITH_TIMEOUT(sim.query("get 8", "reg").value(2), displayMax, 10000);
        };
        readsAndWrites("30000");
        // A gateway answers with the unit asked for, never the sensor's own address: the
        // address is not read there, and the window says why.
        QTest::mouseClick(f.cmdReadAdd, Qt::LeftButton); // "读地址"
        QCOMPARE(boxes->texts().size(), 1);
        QVERIFY(boxes->texts().first().contains("Modbus TCP"));
        gateway.reset();

        // COM2: the window waits for its DTU, which dials in when it will.
        f.Combo1->showPopup();
        QAbstractItemView* view = f.Combo1->view();
        view->setCurrentIndex(view->model()->index(1, 0));
        QTest::keyClick(view, Qt::Key_Return);
        auto* note = named<QLabel>(window.statusBar(), "lineNote");
        QTRY_COMPARE(note->text(), QString("等待 DTU 拨入…"));
        Helper dtu("python3", {supportScript("line_forwarder.py"), "dtu", "127.0.0.1", QString::number(dtuPort), device});
        QVERIFY(dtu.isReady());
        QTRY_VERIFY(note->text().contains("波特率由串口服务器设定"));
        readsAndWrites("20000");
        f.txtSetID[0]->clear();
        QTest::mouseClick(f.cmdReadAdd, Qt::LeftButton); // "读地址"
        QTRY_COMPARE_WITH_TIMEOUT(f.txtSetID[0]->text(), QString("1"), 10000);
        setNetworkPorts({});
    }

private:
    QTemporaryDir config_;
};

QTEST_MAIN(TestNetworkPorts)
#include "tst_networkports.moc"
