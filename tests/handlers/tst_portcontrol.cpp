/*
 * Checks how the port and baud rate lists and the open and close buttons act on the serial port,
 * with pseudo-terminals standing in for devices. The QH74T20_PORTS variable maps COM names to
 * those devices, and tests change it while the window is running. A pick from a list updates the
 * shared state and the port silently, whereas cmdCom and Command1 also set the lamp. Results are
 * read from the port object, the line settings seen at the other end, and the recorded message
 * boxes.
 */
#include "form/pickcombobox.h"
#include "handlers/portcontrol.h"
#include "app/porttooltips.h"
#include "support/windowfixture.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSerialPort>
#include <QTest>

namespace {

// Picks entry i from a combo box's list as a user does.
void pick(PickComboBox* combo, int i)
{
    // Goes through the popup and Return because the handlers run on a user's pick; typing into the
    // box must not start them. Entries count from 0, so entry 2 of the port list is COM3.
    combo->showPopup();
    QAbstractItemView* view = combo->view();
    const QModelIndex index = view->model()->index(i, 0);
    view->setCurrentIndex(index);
    QTest::keyClick(view, Qt::Key_Return);
}

// The box expected when cmdCom cannot open the port; openButton compares it field by field.
const RecordingBoxes::Box openWarning{"串口已打开或被占用！", "出错提示",
                                      MessageBoxes::Icon::Warning};

} // namespace

class TestPortControl : public QObject {
    Q_OBJECT
private slots:
    void pickingAnotherPort()
    {
        WindowFixture f;
        PtyPair com3;
        // Set after the fixture, since device names are known only once the terminals exist. The
        // new value replaces the whole variable, so COM1 has to be listed again.
        qputenv("QH74T20_PORTS", "COM1=" + f.pty->device().toLocal8Bit() + ",COM3=" +
                                     com3.device().toLocal8Bit());
        f.form().showLamp(Form::Lamp::Yellow);
        pick(f.form().Combo1, 2);
        QCOMPARE(f.state().CommNum, qint16(3));
        QVERIFY(f.comm().PortOpen());
        QCOMPARE(f.comm().deviceName(), com3.device());
        // Read at the new terminal, which proves that the current settings were applied to the
        // port just opened and not only stored.
        QCOMPARE(com3.lineSettings(), QString("9600,N,8,1"));
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Yellow);
        QVERIFY(f.boxes->boxes.isEmpty());
    }

    // The old port is closed and the chosen number kept although nothing could be opened. This
    // failure stays silent: no box, and the lamp remains green.
    void pickingAMissingPort()
    {
        WindowFixture f;
        // Cleared first, so that the check below shows the pick itself sets it again.
        f.state().PortReady = false;
        pick(f.form().Combo1, 6); // COM7 is named nowhere and the system lists no ports here
        QVERIFY(!f.comm().PortOpen());
        QCOMPARE(f.state().CommNum, qint16(7));
        QVERIFY(f.state().PortReady);
        QCOMPARE(f.comm().RThreshold(), 1);
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Green);
        QVERIFY(f.boxes->boxes.isEmpty());
    }

    // Typed text followed by Return changes neither the state nor the port, even when it names a
    // valid entry. Only a pick from the list counts.
    void typingRunsNothing()
    {
        WindowFixture f;
        PtyPair com3;
        qputenv("QH74T20_PORTS", "COM1=" + f.pty->device().toLocal8Bit() + ",COM3=" +
                                     com3.device().toLocal8Bit());
        f.window->show();
        PickComboBox* combo = f.form().Combo1;
        combo->setFocus();
        combo->lineEdit()->selectAll();
        QTest::keyClicks(combo, "COM3");
        QTest::keyClick(combo, Qt::Key_Return);
        QCOMPARE(f.state().CommNum, qint16(1));
        QCOMPARE(f.comm().deviceName(), f.pty->device());

        QTest::keyClicks(f.form().Combo2, "2400");
        QTest::keyClick(f.form().Combo2, Qt::Key_Return);
        QCOMPARE(f.state().CommRate, qint16(9600));
        QCOMPARE(f.pty->lineSettings(), QString("9600,N,8,1"));
    }

    void baudRate()
    {
        WindowFixture f;
        // Red although the port is open, to show that a change of rate leaves the lamp untouched.
        f.form().showLamp(Form::Lamp::Red);
        pick(f.form().Combo2, 3);
        QVERIFY(f.comm().PortOpen());
        QCOMPARE(f.pty->lineSettings(), QString("19200,N,8,1"));
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Red);

        // Closed: only the settings change, used by the next opening.
        f.form().Command1->click();
        pick(f.form().Combo2, 0);
        QVERIFY(!f.comm().PortOpen());
        QCOMPARE(f.comm().Settings().text(), QString("2400,N,8,1"));
        f.form().cmdCom->click();
        QVERIFY(f.comm().PortOpen());
        QCOMPARE(f.pty->lineSettings(), QString("2400,N,8,1"));
        QVERIFY(f.boxes->boxes.isEmpty());
    }

    void baudRateReopenFailing()
    {
        WindowFixture f;
        const QString device = f.pty->device();
        f.form().Command1->click();
        // QSerialPort opens a device exclusively, so while this one holds it the window's own
        // attempt fails.
        QSerialPort thief(device);
        QVERIFY(thief.open(QIODevice::ReadWrite));
        f.form().cmdCom->click(); // fails: red lamp and the warning
        QCOMPARE(f.boxes->boxes.size(), 1);
        thief.close();
        f.form().cmdCom->click();
        QVERIFY(f.comm().PortOpen());
        // Closing the terminal makes the window's port close by itself, a moment later, hence the
        // wait. The rate picked next must not try to reopen it: the lamp stays green and the box
        // count stays at the one from the earlier failure.
        f.pty->close(); // the adapter is pulled
        QTRY_VERIFY(!f.comm().PortOpen());
        f.form().showLamp(Form::Lamp::Green);
        pick(f.form().Combo2, 1); // port closed now: only the settings change
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Green);
        QCOMPARE(f.boxes->boxes.size(), 1);
    }

    void openButton()
    {
        WindowFixture f;
        // A red lamp at the start shows that a successful opening turns it green.
        f.form().showLamp(Form::Lamp::Red);
        f.form().cmdCom->click(); // open: closed and reopened
        QVERIFY(f.comm().PortOpen());
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Green);
        QVERIFY(f.boxes->boxes.isEmpty());

        f.form().Command1->click();
        QSerialPort other(f.pty->device());
        QVERIFY(other.open(QIODevice::ReadWrite));
        f.form().cmdCom->click();
        QVERIFY(!f.comm().PortOpen());
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Red);
        QCOMPARE(f.boxes->boxes.size(), 1);
        QCOMPARE(f.boxes->boxes[0].text, openWarning.text);
        QCOMPARE(f.boxes->boxes[0].title, openWarning.title);
        QCOMPARE(f.boxes->boxes[0].icon, openWarning.icon);
    }

    void closeButton()
    {
        WindowFixture f;
        f.form().Command1->click();
        QVERIFY(!f.comm().PortOpen());
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Red);
        // Closing by hand leaves PortReady set, unlike a read that fails to open the port.
        QVERIFY(f.state().PortReady);
        f.form().showLamp(Form::Lamp::Green);
        f.form().Command1->click(); // already closed: only the lamp
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Red);
        QVERIFY(f.boxes->boxes.isEmpty());
    }

    void noEntrySelected()
    {
        WindowFixture f;
        f.form().Combo1->setCurrentIndex(-1);
        // Called directly, as no pick from the list can produce an empty selection. The port is
        // closed before the selection is checked, so it ends up closed even though the user is
        // only asked to choose.
        Combo1Click(f.window->context());
        QCOMPARE(f.boxes->texts(), QStringList{"请选择端口"});
        QVERIFY(!f.comm().PortOpen()); // closed first
    }

    void tooltipsNameTheDevices()
    {
        WindowFixture f;
        PtyPair com2;
        const QByteArray com1 = "COM1=" + f.pty->device().toLocal8Bit();
        qputenv("QH74T20_PORTS", com1 + ",COM2=/dev/qh74t20-unplugged");
        // Has to exist before the popup opens, or the signal of the first listing could be missed.
        QSignalSpy refreshed(&f.window->portTooltips(), &PortTooltips::refreshed);
        f.form().Combo1->showPopup(); // opens at once; the ports are listed meanwhile
        QVERIFY(refreshed.wait());
        QCOMPARE(f.form().Combo1->itemData(0, Qt::ToolTipRole).toString(), f.pty->device());
        // The tooltip repeats the device named in the variable, whether or not such a device
        // exists.
        QCOMPARE(f.form().Combo1->itemData(1, Qt::ToolTipRole).toString(),
                 QString("/dev/qh74t20-unplugged"));
        f.form().Combo1->hidePopup();

        // The next opening shows the last listing at once, then the new one.
        qputenv("QH74T20_PORTS", com1 + ",COM2=" + com2.device().toLocal8Bit());
        f.form().Combo1->showPopup();
        // Checked before waiting, while the entry still holds the previous listing; the new device
        // may appear only after the next refreshed signal.
        QCOMPARE(f.form().Combo1->itemData(1, Qt::ToolTipRole).toString(),
                 QString("/dev/qh74t20-unplugged"));
        QVERIFY(refreshed.wait());
        QCOMPARE(f.form().Combo1->itemData(1, Qt::ToolTipRole).toString(), com2.device());
        f.form().Combo1->hidePopup();
    }
};

QTEST_MAIN(TestPortControl)
#include "tst_portcontrol.moc"
