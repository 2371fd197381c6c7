// "总线监视" against a simulated bus: the stations listed, the table filled, a
// silent station marked without slowing the rest, the line borrowed and given back,
// a covered sensor named, and every station logged and charted.

#include "fieldtools/busmonitor.h"
#include "fieldtools/finddialog.h"
#include "fieldtools/trendwindow.h"
#include "form/pickcombobox.h"
#include "support/named.h"
#include "support/simsession.h"

#include <QChartView>
#include <QCheckBox>
#include <QLabel>
#include <QLegendMarker>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QStringList Bus = {"--device", "1:5000", "--device", "2:5100", "--device", "3:4900",
                         "--device", "4:5200", "--pace"};

// The monitor's controls, found by the names they are seen by.
struct Monitor {
    explicit Monitor(FieldTools& tools) : widget(tools.busMonitor()) { widget->show(); }
    QLineEdit* stations() { return named<QLineEdit>(widget, "站号"); }
    QSpinBox* period() { return named<QSpinBox>(widget, "周期(ms)"); }
    QPushButton* button(const QString& caption) { return named<QPushButton>(widget, caption); }
    QTableWidget* table() { return named<QTableWidget>(widget, "各站读数"); }
    QLabel* status() { return named<QLabel>(widget, "busStatus"); }
    QString cell(int row, int column) { return table()->item(row, column)->text(); }
    int noReply(int row) { return cell(row, 5).toInt(); }
    void start(const QString& list, int periodMs = 0)
    {
        stations()->setText(list);
        period()->setValue(periodMs);
        button("开始")->click();
    }
    BusMonitor* widget;
};

} // namespace

class TestBusMonitor : public QObject {
    Q_OBJECT
private slots:
    void watchesTheBusOnABorrowedLine()
    {
        SimSession s(Bus);
        s.type(s.form().txtTimerSet, "500");
        s.click(s.form().cmdOneM); // polling, which the watch pauses
        Monitor m(s.window->tools());
        m.start("1-4,9");
        QVERIFY(!s.window->comm().PortOpen()); // lent to the watch
        QVERIFY(!s.form().Timer2->isActive());
        QVERIFY2(m.status()->text().contains("正在使用主窗口的串口") &&
                     m.status()->text().contains("循环读取已暂停"),
                 qPrintable(m.status()->text()));
        QCOMPARE(m.table()->rowCount(), 5);
        QTRY_COMPARE_WITH_TIMEOUT(m.cell(4, 2), QString("无应答"), 5000);
        QTRY_COMPARE(m.cell(0, 1), QString("500.0"));
        QCOMPARE(m.cell(3, 1), QString("520.0"));
        QCOMPARE(m.cell(0, 2), QString("正常"));
        QVERIFY(m.cell(0, 4).contains(':'));
        // The silent station is asked less and less often: in 24 rounds of the others, in
        // rounds 1, 3, 7, 15 and 23 at most.
        int rounds = 0;
        int asked = 0;
        connect(m.widget, &BusMonitor::reading, this, [&](const Reading& r) { rounds += r.station == 1; });
        connect(m.widget, &BusMonitor::missed, this, [&](int station) { asked += station == 9; });
        const int before = m.noReply(4);
        QTRY_VERIFY_WITH_TIMEOUT(rounds >= 24, 30000);
        QVERIFY2(before + asked >= 2 && before + asked <= 5, qPrintable(QString::number(before + asked)));
        m.button("停止")->click();
        QTRY_VERIFY(m.button("开始")->isEnabled());
        // Given back as it was found, polling included.
        QVERIFY(s.window->comm().PortOpen());
        QVERIFY(s.form().Timer2->isActive());
        QVERIFY(m.status()->text().contains("已交还"));
        s.click(s.form().cmdStopOnce);
    }

    // Station 3's decimal point changes from 1 to 2: what is shown follows it once the
    // watch starts again.
    void newDecimalPointShown()
    {
        SimSession s(Bus);
        Monitor m(s.window->tools());
        m.start("3");
        QTRY_COMPARE(m.cell(0, 1), QString("490.0"));
        m.button("停止")->click();
        QTRY_VERIFY(m.button("开始")->isEnabled());
        s.sim.command("set 9 2 3");
        m.button("开始")->click();
        QTRY_COMPARE(m.cell(0, 1), QString("49.00"));
        m.button("停止")->click();
        QTRY_VERIFY(m.button("开始")->isEnabled());
    }

    // A sensor pinned at its display maximum is named as the watch names it.
    void saturatedStationNamed()
    {
        SimSession s(Bus);
        s.sim.command("set 8 5100 2"); // station 2 reads 5100, its display maximum
        Monitor m(s.window->tools());
        m.start("1,2");
        QTRY_COMPARE(m.cell(1, 2), QString("超量程"));
        QVERIFY(m.table()->item(1, 2)->toolTip().startsWith("自 "));
        QCOMPARE(m.cell(0, 2), QString("正常"));
        m.button("停止")->click();
        QTRY_VERIFY(m.button("开始")->isEnabled());
    }

    void malformedListSaidAndNothingSent()
    {
        SimSession s(Bus);
        Monitor m(s.window->tools());
        m.start("1-4,0");
        QCOMPARE(s.boxes->texts(), QStringList{"站号中的“0”超出范围，地址应为 1-250。"});
        QVERIFY(s.window->comm().PortOpen()); // never borrowed
        QCOMPARE(s.sim.query("stats", "stats").value(2), QString("0"));
    }

    // A hand over sensor 3: its row stands out and the window names it.
    void identifiesTheCoveredSensor()
    {
        SimSession s(Bus);
        Monitor m(s.window->tools());
        m.start("1-4");
        QTest::qWait(1500); // a mean to compare with
        s.sim.command("lux 3 800");
        QLabel* named = s.window->findChild<QLabel*>("identifiedStation");
        QTRY_COMPARE_WITH_TIMEOUT(named->text(), QString("识别：地址 3"), 5000);
        QVERIFY(m.table()->item(2, 0)->font().bold());
        QVERIFY(!m.table()->item(1, 0)->font().bold());
        s.sim.command("lux 3 4900");
        QTRY_VERIFY(!m.table()->item(2, 0)->font().bold());
        m.button("停止")->click();
        QTRY_VERIFY(m.button("开始")->isEnabled());
    }

    // While the bus is watched, the log takes every station's readings and the trend
    // draws a line per station, named by its address.
    void everyStationLoggedAndCharted()
    {
        QTemporaryDir dir;
        SimSession s(Bus);
        s.window->tools().chooseFile = [&](QWidget*, const QString&, const QString&, const QString&) {
            return dir.filePath("bus.csv");
        };
        s.window->startLogAction->trigger();
        Monitor m(s.window->tools());
        m.start("1-4");
        QTRY_VERIFY_WITH_TIMEOUT(s.window->tools().log().lines() >= 12, 5000);
        m.button("停止")->click();
        QTRY_VERIFY(m.button("开始")->isEnabled());
        s.window->stopLogAction->trigger();
        QFile file(dir.filePath("bus.csv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QSet<QString> stations;
        for (const QByteArray& line : file.readAll().split('\n').mid(1))
            if (!line.isEmpty())
                stations << QString::fromUtf8(line.split(',')[1]);
        QCOMPARE(stations, QSet<QString>({"1", "2", "3", "4"}));

        QCOMPARE(s.window->tools().trend().stations(), QList<int>({1, 2, 3, 4}));
        s.window->trendAction->trigger();
        TrendWindow* trend = s.window->tools().trendWindow();
        trend->refresh();
        QChart* chart = named<QChartView>(trend, "趋势图")->chart();
        QVERIFY(chart->legend()->isVisible());
        QStringList legend;
        for (QLegendMarker* marker : chart->legend()->markers())
            if (marker->isVisible())
                legend << marker->label();
        QCOMPARE(legend, QStringList({"地址 1", "地址 2", "地址 3", "地址 4"}));
    }

    // The stations of the last sweep are added to the list as briefly as it can be written.
    void stationsOfTheLastSweep()
    {
        SimSession s(Bus);
        FindSensorDialog* finder = s.window->tools().finder();
        for (const char* rate : {"2400", "4800", "19200"})
            named<QCheckBox>(finder, rate)->setChecked(false);
        named<QSpinBox>(finder, "结束地址")->setValue(6);
        named<QPushButton>(finder, "开始")->click();
        QTRY_VERIFY_WITH_TIMEOUT(named<QPushButton>(finder, "开始")->isEnabled(), 20000);
        Monitor m(s.window->tools());
        m.stations()->setText("9");
        m.button("从查找结果添加")->click();
        QCOMPARE(m.stations()->text(), QString("1-4,9"));
    }

    // No sweep yet: the button says there is nothing to add.
    void nothingFoundToAdd()
    {
        SimSession s(Bus);
        Monitor m(s.window->tools());
        m.stations()->setText("9");
        m.button("从查找结果添加")->click();
        QCOMPARE(m.stations()->text(), QString("9"));
        QVERIFY2(m.status()->text().contains("查找结果中没有站号"), qPrintable(m.status()->text()));
    }

    // The watch's traffic is the line's health: the window's status bar counts it. A
    // station that stops answering keeps its last value, greyed with its age, and once it
    // is away says how it failed in the words the status bar uses.
    void trafficCountedAndStaleValuesGreyed()
    {
        SimSession s(Bus);
        QStatusBar* bar = s.window->statusBar();
        Monitor m(s.window->tools());
        QCOMPARE(m.table()->horizontalHeaderItem(4)->text(), QString("最后读数时间"));
        m.start("1-4,9");
        QTRY_COMPARE_WITH_TIMEOUT(m.cell(1, 1), QString("510.0"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(named<QLabel>(bar, "linkNoReply")->text() != "无应答 0", 5000);
        QVERIFY(named<QLabel>(bar, "linkSent")->text() != "发送 0");
        QVERIFY(named<QLabel>(bar, "linkDecoded")->text() != "解码 0");
        const QColor normal = m.table()->item(1, 1)->foreground().color();
        s.sim.command("unplug 2");
        QTRY_VERIFY_WITH_TIMEOUT(m.cell(1, 1).startsWith("510.0（") && m.cell(1, 1).endsWith("秒前）"), 5000);
        // Away after three requests missed in a row, as the page and the command line say it.
        QTRY_COMPARE_WITH_TIMEOUT(m.cell(1, 2), QString("无应答"), 5000);
        QVERIFY(m.table()->item(1, 1)->foreground().color() != normal);
        s.sim.command("plug 2");
        QTRY_COMPARE_WITH_TIMEOUT(m.cell(1, 1), QString("510.0"), 5000);
        m.button("停止")->click();
        QTRY_VERIFY(m.button("开始")->isEnabled());
        // Garbage is named as the command line names it: another station or function.
        s.sim.command("fault garbage");
        m.start("1");
        QTRY_COMPARE_WITH_TIMEOUT(m.cell(0, 2), QString("站号或功能码不符"), 5000);
        m.button("停止")->click();
        QTRY_VERIFY(m.button("开始")->isEnabled());
    }

    // The window closes while the bus is watched: the watch ends with it, and the line
    // is given back to a port that is still there.
    void windowClosedWhileWatching()
    {
        SimSession s(Bus);
        Monitor m(s.window->tools());
        m.start("1-4");
        QTRY_COMPARE(m.cell(0, 2), QString("正常"));
        s.window.reset();
        QTest::qWait(100);
    }

    void briefListText_data()
    {
        QTest::addColumn<QList<int>>("stations");
        QTest::addColumn<QString>("text");
        QTest::newRow("runs") << QList<int>{1, 2, 3, 7, 9, 10} << "1-3,7,9-10";
        QTest::newRow("unsorted, twice") << QList<int>{5, 3, 4, 3} << "3-5";
        QTest::newRow("none") << QList<int>{} << "";
    }

    void briefListText()
    {
        QFETCH(QList<int>, stations);
        QFETCH(QString, text);
        QCOMPARE(stationListText(stations), text);
    }
};

QTEST_MAIN(TestBusMonitor)
#include "tst_busmonitor.moc"
