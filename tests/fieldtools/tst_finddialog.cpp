// "查找传感器" against a simulated bus of three sensors: two at 9600 baud, one at
// 19200. The window's line is borrowed for the sweep and given back as it was.

#include "fieldtools/finddialog.h"
#include "form/pickcombobox.h"
#include "support/named.h"
#include "support/simsession.h"
#include "support/windowfixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

const QStringList Bus = {"--device", "3@9600:222",  "--device", "10@9600:1000",
                         "--device", "6@19200:777", "--pace"};

QStringList rows(const QTableWidget* table)
{
    QStringList all;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c)
            cells << table->item(r, c)->text();
        all << cells.join(' ');
    }
    return all;
}

// The dialog's controls, found by the names they are seen by.
struct Finder {
    explicit Finder(FieldTools& tools) : dialog(tools.finder()) {}
    QCheckBox* baud(const char* rate) { return named<QCheckBox>(dialog, rate); }
    QSpinBox* box(const QString& name) { return named<QSpinBox>(dialog, name); }
    QPushButton* button(const QString& caption) { return named<QPushButton>(dialog, caption); }
    QProgressBar* progress() { return named<QProgressBar>(dialog, "进度"); }
    QTableWidget* table() { return named<QTableWidget>(dialog, "找到的传感器"); }
    QLabel* status() { return named<QLabel>(dialog, "findStatus"); }

    // Only the two rates the bus uses, and the first dozen addresses, to keep it short.
    void narrow()
    {
        baud("2400")->setChecked(false);
        baud("4800")->setChecked(false);
        box("结束地址")->setValue(12);
    }
    void waitForTheEnd(int timeoutMs = 30000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(button("开始")->isEnabled(), timeoutMs);
    }

    FindSensorDialog* dialog;
};

} // namespace

class TestFindDialog : public QObject {
    Q_OBJECT
private slots:
    void findsEverySensorThenUsesOne()
    {
        SimSession s(Bus);
        s.type(s.form().txtTimerSet, "1000");
        s.click(s.form().cmdOneM); // polling, which the sweep pauses
        s.form().showLamp(Form::Lamp::Yellow);
        Finder d(s.window->tools());
        d.dialog->show();
        d.narrow();
        // Said before it starts.
        QVERIFY2(d.status()->text().contains("循环读取将在查找期间暂停，查找结束后恢复"),
                 qPrintable(d.status()->text()));
        QStringList progress;
        connect(d.progress(), &QProgressBar::valueChanged, this,
                [&] { progress << d.progress()->format(); });
        d.button("开始")->click();
        QVERIFY(!d.button("开始")->isEnabled());
        QVERIFY(d.button("停止")->isEnabled());
        QVERIFY(!s.window->comm().PortOpen()); // lent to the sweep
        QVERIFY(!s.form().Timer2->isActive());
        d.waitForTheEnd();

        QCOMPARE(rows(d.table()), QStringList({"3 9600 正常 22.2", "10 9600 正常 100.0", "6 19200 正常 77.7"}));
        QCOMPARE(progress.filter(QRegularExpression("^19200 波特，地址 6，剩余约 \\d+ 秒$")).size(), 1);
        QVERIFY(d.progress()->format().startsWith("完成，找到 3 个传感器"));
        // Given back as it was found.
        QVERIFY(s.window->comm().PortOpen());
        QCOMPARE(s.sim.query("line", "line").value(1), QString("9600,N,8,1"));
        QCOMPARE(s.form().frontLamp(), Form::Lamp::Yellow);
        QCOMPARE(s.form().Combo2->currentText(), QString("9600"));
        QVERIFY(s.form().Timer2->isActive()); // polling again, at its interval
        QCOMPARE(s.form().Timer2->interval(), 1000);
        s.click(s.form().cmdStopOnce);

        d.table()->selectRow(2);
        d.button("使用")->click();
        QCOMPARE(d.dialog->result(), int(QDialog::Accepted));
        QCOMPARE(s.form().Combo2->currentText(), QString("19200"));
        QCOMPARE(s.window->state().CommRate, qint16(19200));
        QCOMPARE(s.sim.query("line", "line").value(1), QString("19200,N,8,1"));
        QCOMPARE(s.form().txtStationID->text(), QString("6"));
        QCOMPARE(s.form().txtSetID[0]->text(), QString("6"));

        // "单次" now reads the sensor chosen.
        s.resetCounters();
        s.click(s.form().comDoOnce);
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("777"));
        QVERIFY(s.boxes->boxes.isEmpty());
    }

    void stopEndsWithinOneTimeout()
    {
        SimSession s(Bus);
        Finder d(s.window->tools());
        d.dialog->show();
        d.box("响应超时(ms)")->setValue(300);
        d.button("开始")->click();
        QTRY_VERIFY(d.progress()->format().contains("剩余约"));
        const int asked = s.sim.query("stats", "stats").value(2).toInt();
        d.button("停止")->click();
        d.waitForTheEnd(10000);
        // The request on the line ends; no other goes out.
        QVERIFY(s.sim.query("stats", "stats").value(2).toInt() <= asked + 1);
        QVERIFY(d.progress()->format().startsWith("已停止"));
        QVERIFY(s.window->comm().PortOpen());
    }

    void closedPortStaysClosed()
    {
        SimSession s(Bus);
        s.click(s.form().Command1);
        Finder d(s.window->tools());
        d.narrow();
        d.baud("19200")->setChecked(false);
        d.box("结束地址")->setValue(4);
        d.button("开始")->click();
        d.waitForTheEnd();
        QCOMPARE(rows(d.table()), QStringList{"3 9600 正常 22.2"});
        QVERIFY(!s.window->comm().PortOpen());
        QCOMPARE(s.form().frontLamp(), Form::Lamp::Red);
    }

    void missingDeviceIsSaid()
    {
        WindowFixture f(false);
        Finder d(f.window->tools());
        d.button("开始")->click();
        QVERIFY(d.button("开始")->isEnabled());
        QVERIFY2(d.status()->text().contains("不存在"), qPrintable(d.status()->text()));
    }

    // Only a timeout Qt's client honours, and the line allows, can be set; the
    // estimate and the automatic timeouts are shown as the settings change.
    void timeoutAndEstimateAreHonest()
    {
        WindowFixture f;
        Finder d(f.window->tools());
        QSpinBox* timeout = d.box("响应超时(ms)");
        QCOMPARE(timeout->value(), 0);
        QCOMPARE(timeout->text(), QString("自动"));
        QLabel* automatic = named<QLabel>(d.dialog, "autoTimeout");
        QVERIFY2(automatic->text().contains("2400 波特 142 ms") &&
                     automatic->text().contains("19200 波特 62 ms"),
                 qPrintable(automatic->text()));
        // The slowest rate chosen sets the floor: 2400 baud, 63 ms for a read of one register.
        timeout->stepBy(1);
        QCOMPARE(timeout->value(), 63);
        timeout->stepBy(-1);
        QCOMPARE(timeout->value(), 0);
        timeout->setValue(5);
        QCOMPARE(timeout->value(), 63);
        for (const char* rate : {"2400", "4800", "9600"})
            d.baud(rate)->setChecked(false);
        timeout->setValue(5);
        QCOMPARE(timeout->value(), 10); // at 19200, what Qt's client honours
        d.box("结束地址")->setValue(100);
        QCOMPARE(d.status()->text(), QString("预计最多 %1 秒（不计重试）。")
                                          .arg(int(std::ceil(100 * (2 + 10) / 1000.0))));
        QCOMPARE(d.box("结束地址")->maximum(), 250); // every address "执行" hands out
    }

    void refusalsSayWhy()
    {
        WindowFixture f;
        Finder d(f.window->tools());
        for (const char* rate : {"2400", "4800", "9600", "19200"})
            d.baud(rate)->setChecked(false);
        d.button("开始")->click();
        QCOMPARE(d.status()->text(), QString("请至少选择一个波特率。"));
        d.baud("9600")->setChecked(true);
        d.box("起始地址")->setValue(20);
        d.box("结束地址")->setValue(10);
        d.button("开始")->click();
        QCOMPARE(d.status()->text(), QString("起始地址不能大于结束地址。"));
        QCOMPARE(d.progress()->format(), QString("未开始"));
    }

    // Enter starts a sweep; the dialog keeps its settings and results between openings.
    void enterStartsAndSettingsStay()
    {
        SimSession s(Bus);
        FieldTools& tools = s.window->tools();
        Finder d(tools);
        d.dialog->show();
        d.narrow();
        d.baud("19200")->setChecked(false);
        d.box("结束地址")->setValue(4);
        QTest::keyClick(d.box("结束地址"), Qt::Key_Return);
        QVERIFY(!d.button("开始")->isEnabled());
        d.waitForTheEnd();
        QCOMPARE(rows(d.table()), QStringList{"3 9600 正常 22.2"});
        d.button("关闭")->click();
        QVERIFY(!d.dialog->isVisible());
        QCOMPARE(tools.finder(), d.dialog);
        QCOMPARE(d.box("结束地址")->value(), 4);
        QVERIFY(!d.baud("19200")->isChecked());
        QCOMPARE(rows(d.table()), QStringList{"3 9600 正常 22.2"});
    }

    // The device goes away in the middle of a sweep: the dialog says the port failed.
    void portFailureIsSaid()
    {
        SimSession s(Bus);
        Finder d(s.window->tools());
        d.dialog->show();
        d.box("响应超时(ms)")->setValue(300);
        d.button("开始")->click();
        QTRY_VERIFY(d.progress()->format().contains("剩余约"));
        s.sim.command("vanish");
        d.waitForTheEnd(20000);
        QVERIFY2(d.progress()->format().startsWith("串口出错"), qPrintable(d.progress()->format()));
        QVERIFY(!d.status()->text().isEmpty());
    }

    // The menu opens the dialog, modal over the window.
    void openedFromTheMenu()
    {
        WindowFixture f;
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<FindSensorDialog*>(QApplication::activeModalWidget());
            seen = d && d->windowTitle() == "查找传感器";
            if (d)
                named<QPushButton>(d, "关闭")->click();
        });
        f.window->findSensorAction->trigger();
        QVERIFY(seen);
    }
};

QTEST_MAIN(TestFindDialog)
#include "tst_finddialog.moc"
