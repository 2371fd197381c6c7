/*
 * Drives the real window through a WindowFixture and compares what a user would see with what the
 * program holds and sends. Each test builds its own fixture, so clicks, counters and port settings
 * do not carry over from one to the next. Input goes in as key, mouse and wheel events or as bytes
 * written to the fixture's pseudo-terminal; results are read from the controls, the program's
 * state, the recorded message boxes and the bytes that come out. Tests that depend on the keyboard
 * focus first show the window and wait until it is active, since no widget has the focus before
 * that.
 */
#include "form/lamp.h"
#include "form/pickcombobox.h"
#include "support/windowfixture.h"

#include "form/look.h"

#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QWheelEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// One notch of the mouse wheel over the middle of a widget; down steps to the next entry.
void wheel(QWidget* w, int notches)
{
    const QPointF at = QRectF(w->rect()).center();
    // Qt counts the wheel in eighths of a degree and a usual notch is 15 degrees, hence 120 for
    // each; -1 gives -120, which moves down a list.
    QWheelEvent event(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers before it returns, so the caller can check the effect straight away.
    QApplication::sendEvent(w, &event);
}

// Turns a place given in units of 15 to the pixel into pixels: tw(2640, 120, 6375, 735) is 176, 8,
// 425, 49. Each number is rounded by itself, so a width of 1000 becomes 67 wherever the control
// starts.
QRect tw(int l, int t, int w, int h)
{
    return QRect(qRound(l / 15.0), qRound(t / 15.0), qRound(w / 15.0), qRound(h / 15.0));
}

} // namespace

// Stands in for the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Keeps every call, not just the last, so a page opened twice fails the comparison as well.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this method by its name and calls it through the meta-object, so it
    // must stay a slot taking one QUrl, and a new name must also go into setUrlHandler().
    void open(const QUrl& url) { urls << url; }
};

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("hidden");
        // The name serves both as the row's tag and as the object name the control is looked up
        // by, so it must match exactly, index in brackets included.
        auto row = [](const char* name, const char* parent, QRect place, const char* text,
                      bool hidden = false) {
            QTest::newRow(name) << QString(name) << QString(parent) << place << QString(text)
                                << hidden;
        };
        row("Frame10", "frmMain", tw(2640, 120, 6375, 735), "MODBUS设置");
        row("txtStationID", "Frame10", tw(840, 360, 495, 270), "1");
        row("Label8(1)", "Frame10", tw(2880, 360, 855, 255), "超始地址");
        row("txtDataLength", "Frame10", tw(5040, 360, 495, 270), "1");
        // The runs of blanks, the two at the end included, are part of the expected text: the
        // address boxes stand over them.
        row("Label2(7)", "Frame12", tw(240, 630, 1815, 255), "将地址      修改为  ");
        row("txtSetID(1)", "Frame12", tw(1920, 600, 555, 270), "1");
        row("cmdReadAdd", "Frame12", tw(4560, 600, 1215, 375), "读地址");
        row("Frame5", "frmMain", tw(120, 120, 2415, 6375), "串口设置");
        row("Combo1", "Frame5", tw(1080, 240, 855, 300), "COM1");
        row("Picture2", "Frame5", tw(600, 2160, 900, 255), "");
        // Places are relative to the parent named in the row, here Picture2 and not the frame
        // around it.
        row("imgNotConnected", "Picture2", tw(360, 0, 225, 240), "");
        row("Command1", "Frame5", tw(1320, 2520, 975, 375), "关闭串口");
        row("txtState", "Frame5", tw(120, 3960, 2175, 1215), "");
        row("lblCounter", "Frame5", tw(1320, 5880, 975, 255), "0");
        row("Frame3", "frmMain", tw(2640, 2280, 6375, 4215), "数据及参数查询");
        row("txtValue(0)", "Frame3", tw(1560, 360, 1000, 270), "0");
        row("lblDanWei(0)", "Frame3", tw(2640, 360, 3255, 255), "LUX");
        row("txtValue(2)", "Frame3", tw(1560, 1080, 645, 270), "10000");
        row("cmdSet(5)", "Frame3", tw(2280, 1800, 855, 275), "设置");
        row("Label2(6)", "Frame3", tw(3240, 2520, 3015, 255), "值范围为：1-65535，默认为65535");
        // 8400 is 560 pixels, beyond the 425 of Frame3's width: the frame cuts the control off,
        // yet it does not count as hidden. decimalRowIsUnseenButReachable relies on this.
        row("txtValue(9)", "Frame3", tw(8400, 2880, 645, 270), "0");
        row("cmdSet(7)", "Frame3", tw(9120, 2880, 855, 275), "设置");
        row("Label2(8)", "Frame3", tw(10200, 2880, 2775, 255), "值范围为： 0-4");
        row("txtTimerSet", "Frame3", tw(1560, 3600, 615, 270), "1000");
        row("cmdStopOnce", "Frame3", tw(4920, 3600, 855, 375), "停止");
        row("Label1(2)", "frmMain", tw(120, 6600, 5295, 255), "ORVENTA   手册及资料下载(请点击链接)：");
        // An empty QRect is null and makes controls() skip the place; for these rows only parent,
        // text and hiddenness are checked.
        row("txtValue(1)", "Frame3", QRect(), "0", true);
        row("txtValue(6)", "Frame3", QRect(), "0", true);
        row("cmdSet(3)", "Frame3", QRect(), "设置", true);
        row("Label2(0)", "Frame3", QRect(), "值范围为：0-20000，默认为20000", true);
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, place);
        QFETCH(QString, text);
        QFETCH(bool, hidden);
        WindowFixture f;
        // Qt counts a child as hidden until it is first shown with its window, so the check of
        // isHidden() at the end means something only after this.
        f.window->show();
        auto* w = f.window->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        if (!place.isNull())
            QCOMPARE(w->geometry(), place);
        // A control of none of the kinds below leaves this empty, which is what the rows with ""
        // expect. A new kind of control with a text needs its own branch.
        QString shown;
        if (auto* l = qobject_cast<QLabel*>(w))
            shown = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            shown = e->text();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            shown = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(w))
            shown = g->title();
        else if (auto* c = qobject_cast<QComboBox*>(w))
            shown = c->currentText();
        else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            shown = p->toPlainText();
        QCOMPARE(shown, text);
        QCOMPARE(w->isHidden(), hidden);
    }

    void windowAndStartUp()
    {
        WindowFixture f;
        f.window->show();
        QCOMPARE(f.window->windowTitle(), QString("QH74T20光照度传感器通用工具软件"));
        QCOMPARE(f.window->client()->size(), QSize(602, 463));
        QVERIFY(!(f.window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(f.window->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(f.window->palette().color(QPalette::Window), QColor(224, 224, 224));
        // value(0) gives an invalid size when the icon has none, so the comparison fails instead
        // of reading past the end of the list.
        QCOMPARE(f.window->windowIcon().availableSizes().value(0), QSize(32, 32));

        QStringList bauds;
        for (int i = 0; i < f.form().Combo2->count(); ++i)
            bauds << f.form().Combo2->itemText(i);
        QCOMPARE(bauds, QStringList({"2400", "4800", "9600", "19200"}));
        // Entry 2 is 9600; the rate in the state and the settings read from the pseudo-terminal
        // below must agree with it.
        QCOMPARE(f.form().Combo2->currentIndex(), 2);
        QCOMPARE(f.form().Combo1->count(), 25);
        QCOMPARE(f.form().Combo1->itemText(24), QString("COM25"));
        QCOMPARE(f.form().Combo1->currentIndex(), 0);
        for (QPushButton* b : f.form().cmdSet)
            QVERIFY(b->isEnabled());
        QCOMPARE(f.state().CommNum, qint16(1));
        QCOMPARE(f.state().CommRate, qint16(9600));
        QVERIFY(f.state().PortReady);
        QCOMPARE(f.state().PendingCmd, qint16(0));
        QVERIFY(f.comm().PortOpen());
        QCOMPARE(f.pty->lineSettings(), QString("9600,N,8,1"));
        QCOMPARE(f.comm().RThreshold(), 1);
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Green);
        QVERIFY(!f.form().Timer2->isActive());
        QVERIFY(f.boxes->boxes.isEmpty());

        // A single byte before any request is one receive event.
        f.pty->write("\x01");
        // The byte arrives through the event loop, so the counter is polled. The text is compared
        // without waiting, so it must be written by the time the counter shows 1.
        QTRY_COMPARE(f.form().lblErrCounter->text(), QString("1"));
        QCOMPARE(f.form().txtState->toPlainText(), QString(" 01"));
    }

    void startUpWithoutADevice()
    {
        WindowFixture f(false);
        QVERIFY(!f.comm().PortOpen());
        // PortReady is true even though the port did not open, so it can't be taken as a sign of
        // an open port; PortOpen() tells that.
        QVERIFY(f.state().PortReady);
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Green);
        QVERIFY(f.boxes->boxes.isEmpty());
    }

    void decimalRowIsUnseenButReachable()
    {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QWidget* box = f.form().txtValue[9];
        QVERIFY(box->isVisible());
        // isVisible() ignores clipping by the parent; an empty visibleRegion() is what shows that
        // no pixel of the box can be seen.
        QVERIFY(box->visibleRegion().isEmpty());
        f.window->resize(1200, 900); // enlarging shows no more of the frame
        QVERIFY(box->visibleRegion().isEmpty());

        f.form().cmdSet[6]->setFocus();
        QTest::keyClick(f.window.get(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.form().cmdSet[7]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // Station 1, function 6 (write one register), register 0A08, value 0 from the box's
        // starting text, then the two CRC bytes.
        QCOMPARE(f.pty->read(8), QByteArray::fromHex("01060A0800000BD0"));
    }

    void focusOrder()
    {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("txtFunID"));
        // The first name is repeated at the end, so the 31 Tabs must lead once round the whole
        // window and back to the start.
        const QStringList expected = {
            "txtFunID",    "txtDataLength", "txtStartID",  "txtStationID", "cmdReadAdd",
            "txtSetID(0)", "txtSetID(1)",   "cmdChangeID", "Combo5",       "Combo4",
            "Combo3",      "txtState",      "txtCommand",  "Picture2",     "Combo2",
            "cmdCom",      "Combo1",        "cmdSet(5)",   "cmdSet(0)",    "txtValue(7)",
            "txtValue(2)", "txtValue(0)",   "txtTimerSet", "comDoOnce",    "cmdOneM",
            "cmdStopOnce", "Command1",      "txtValue(8)", "cmdSet(6)",    "cmdSet(7)",
            "txtValue(9)", "txtFunID"};
        QStringList seen = {QApplication::focusWidget()->objectName()};
        for (int i = 1; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* w = QApplication::focusWidget();
            // An editable combo box's line edit takes the focus on the box's behalf.
            while (w && w->objectName().isEmpty())
                w = w->parentWidget();
            // A lost focus is noted as an empty name, so it shows up as a difference in the list.
            seen << (w ? w->objectName() : QString());
        }
        QCOMPARE(seen, expected);
    }

    void linkOpensTheMakersPage()
    {
        WindowFixture f;
        f.window->show();
        UrlCatcher browser;
        QDesktopServices::setUrlHandler("https", &browser, "open");
        QCOMPARE(f.form().lblurl->text(), QString("https://www.orventa.example/"));
        QTest::mouseClick(f.form().lblurl, Qt::LeftButton);
        // Taken back while browser still exists and ahead of the last checks, because a failed
        // QCOMPARE leaves the test at once.
        QDesktopServices::unsetUrlHandler("https");
        // The address opened has no slash at its end although the label shows one; QUrl treats the
        // two as different, so the expected value must not have it.
        QCOMPARE(browser.urls, QList<QUrl>{QUrl("https://www.orventa.example")});
        QVERIFY(f.boxes->boxes.isEmpty());
    }

    void wheelPicksOnlyInAFocusedBox()
    {
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        PickComboBox* baud = f.form().Combo2;
        wheel(baud, -1); // passing over: the line stays at 9600
        QCOMPARE(baud->currentText(), QString("9600"));
        QCOMPARE(f.state().CommRate, qint16(9600));
        QVERIFY(baud->lineEdit()->hasFocus() == false);

        baud->setFocus();
        // From entry 2 to entry 3. The state has to follow at once, while the line settings are
        // polled until they change.
        wheel(baud, -1); // focused and closed: the wheel picks the next entry
        QCOMPARE(baud->currentText(), QString("19200"));
        QCOMPARE(f.state().CommRate, qint16(19200));
        QTRY_COMPARE(f.pty->lineSettings(), QString("19200,N,8,1"));
    }

    void returnPressesAFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void returnPressesAFocusedButton()
    {
        QFETCH(int, key);
        WindowFixture f;
        f.window->show();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.form().comDoOnce->setFocus();
        QTest::keyClick(f.form().comDoOnce, Qt::Key(key));
        // The request made from the boxes as they stand at start: station 1, function 3, start 0,
        // one register, CRC. The counter at 1 shows that one key press sent one request.
        QCOMPARE(f.pty->read(8), QByteArray::fromHex("010300000001840A"));
        QCOMPARE(f.form().lblCounter->text(), QString("1"));
    }

    // Qt's own texts in Chinese: the boxes answer with "确定", the text boxes' menus are Chinese.
    void standardTextsInChinese()
    {
        // Must come before any box or menu is made, as Qt looks up their texts when it creates
        // them.
        QVERIFY(installChineseTranslations());
        QWidget parent;
        QtMessageBoxes qtBoxes(&parent);
        MessageBoxes& boxes = qtBoxes;
        QString button;
        // Queued before show() because the modal box runs its own event loop: the timer fires
        // inside it, notes the button's text and closes the box, which lets show() return.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            button = box->button(QMessageBox::Ok)->text();
            box->accept();
        });
        boxes.show("你输入的设备地址格式有误!");
        QCOMPARE(button, QString("确定"));

        WindowFixture f;
        // The caller owns this menu. It is declared after the fixture and so is destroyed before
        // the line edit it was made from.
        std::unique_ptr<QMenu> menu(f.form().txtStationID->createStandardContextMenu());
        QStringList texts;
        for (QAction* action : menu->actions())
            texts << action->text();
        // Searched for rather than compared whole, since an action's text can also carry its
        // shortcut and access key.
        QVERIFY2(texts.join(' ').contains("复制"), qPrintable(texts.join(' ')));
    }

    void lamps()
    {
        WindowFixture f;
        Form& form = f.form();
        for (LampImage* lamp : {form.imgConnected, form.ImgYellow, form.imgNotConnected})
            QCOMPARE(lamp->toolTip(), QString("数据采集通讯状态指示"));
        // Green is already in front after start-up, so Yellow comes first and Green last: each
        // call then has to change the lamp to pass.
        form.showLamp(Form::Lamp::Yellow);
        QCOMPARE(form.frontLamp(), Form::Lamp::Yellow);
        form.showLamp(Form::Lamp::Red);
        QCOMPARE(form.frontLamp(), Form::Lamp::Red);
        form.showLamp(Form::Lamp::Green);
        QCOMPARE(form.frontLamp(), Form::Lamp::Green);
    }
};

// Supplies main() with the application object widgets need. The .moc include after it is required
// because classes with Q_OBJECT are defined in this source file.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
