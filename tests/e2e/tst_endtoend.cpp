// The window against the simulated sensor over a pseudo-terminal, driven
// through its controls.

#include "form/pickcombobox.h"
#include "common/processmeter.h"
#include "support/simsession.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

using Session = SimSession;

// The longest time the event loop was away while cond is waited for.
qint64 longestStallWhile(int durationMs)
{
    // Beats at 5, 10 and then 240 ms give 230: the result is the widest gap between two beats,
    // with the time up to the first beat counted as well. An undisturbed loop gives about the 5 ms
    // interval, so callers compare against bounds far above that.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - last);
        last = clock.elapsed();
    });
    beat.start(5);
    // qWait keeps the event loop running, which the beats need; a plain sleep would let none
    // through and the result would stay 0.
    QTest::qWait(durationMs);
    return longest;
}

} // namespace

// Each test that drives the window builds its own Session, so no counter, address or fault carries
// over to the next. The usual pattern is a click, a QTRY_ check that runs the event loop until the
// reply has shown its effect, then plain QCOMPAREs on what that same reply filled in.
class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void singleReadScaledByTheDecimalPoint()
    {
        Session s;
        QVERIFY(s.sim.isReady());
        QVERIFY(s.window->comm().PortOpen());
        s.type(s.form().txtDataLength, "10");
        s.click(s.form().comDoOnce);
        // The decimal point read with this reply scales the next one.
        QTRY_COMPARE(s.form().txtValue[9]->text(), QString("1"));
        // The sensor's raw 1234 shows unscaled here because no decimal point was known when this
        // reply was decoded. With the 1 now read, the second reply shows 1234 / 10 = 123.4.
        QCOMPARE(s.form().txtValue[0]->text(), QString("1234"));
        QCOMPARE(s.form().txtValue[2]->text(), QString("10000"));
        QCOMPARE(s.form().txtValue[8]->text(), QString("65535"));
        s.click(s.form().comDoOnce);
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("123.4"));
        QCOMPARE(s.form().frontLamp(), Form::Lamp::Green);
        // Despite its name, lblErrCounter goes up with good replies too: two clean reads leave
        // both labels at 2.
        QCOMPARE(s.form().lblErrCounter->text(), QString("2"));
        QCOMPARE(s.form().lblCounter->text(), QString("2"));
    }

    void pollingAt50ms()
    {
        Session s;
        s.type(s.form().txtTimerSet, "50");
        s.click(s.form().cmdOneM);
        // Thirty polls at 50 ms take at least about 1.5 s; the 10 s limit leaves room for a slow
        // machine.
        QTRY_VERIFY_WITH_TIMEOUT(s.form().lblCounter->text().toInt() >= 30, 10000);
        s.click(s.form().cmdStopOnce);
        // The last request may still be unanswered when polling stops, so the two counters are
        // given time to meet.
        QTRY_COMPARE(s.form().lblErrCounter->text(), s.form().lblCounter->text());
        QCOMPARE(s.form().txtValue[0]->text(), QString("1234"));
        QVERIFY(s.boxes->boxes.isEmpty());
    }

    void parameterWritesReachTheSensor()
    {
        Session s;
        // Here the box index equals the register, and the button index is two lower: button 5
        // writes box 7 to register 7.
        const struct {
            int button;
            int box;
            const char* value;
            int reg;
        } rows[] = {{0, 2, "12000", 2}, {5, 7, "10", 7}, {6, 8, "50000", 8}};
        for (const auto& row : rows) {
            s.type(s.form().txtValue[row.box], row.value);
            s.click(s.form().cmdSet[row.button]);
            QTRY_COMPARE(s.form().txtStationID->text(), QString("1")); // the echo's first byte
            // Asked of the simulator itself, so this shows that the value arrived. The station
            // number reads 1 from the first row on and can't tell the later writes apart.
            QTRY_COMPARE(s.sim.reg(row.reg), QString(row.value).toInt());
        }
    }

    void readAndChangeTheAddress()
    {
        Session s;
        // Both boxes start from a wrong 9, so the 1 expected below can only come from the reply.
        s.form().txtSetID[0]->setText("9");
        s.form().txtStationID->setText("9");
        s.click(s.form().cmdReadAdd);
        QTRY_COMPARE(s.form().txtSetID[0]->text(), QString("1"));
        QCOMPARE(s.form().txtStationID->text(), QString("1"));

        s.type(s.form().txtSetID[1], "17");
        s.click(s.form().cmdChangeID);
        QTRY_COMPARE(s.form().txtStationID->text(), QString("17"));
        QCOMPARE(s.form().txtSetID[0]->text(), QString("17"));
        // The sensor must have moved as well, not just the boxes in the window.
        QCOMPARE(s.sim.query("address", "address").value(1), QString("17"));

        s.resetCounters(); // the address replies were counted as receives
        s.click(s.form().comDoOnce); // reads device 17 now
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("1234"));
    }

    // A sensor answering the address change with the standard write echo (0 in its
    // fourth byte): the new address is taken from the sixth.
    void addressChangeAnsweredWithTheStandardEcho()
    {
        Session s({"--lux", "1234", "--pace", "--standard-echo"});
        s.type(s.form().txtSetID[1], "17");
        s.click(s.form().cmdChangeID);
        QTRY_COMPARE(s.form().txtStationID->text(), QString("17"));
        QCOMPARE(s.form().txtSetID[0]->text(), QString("17"));
        s.resetCounters();
        s.click(s.form().comDoOnce);
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("1234"));
    }

    void closedPortAndVanishedDevice()
    {
        Session s;
        // Closes the port, so the read that follows has nothing to send on and must say so in a
        // box.
        s.click(s.form().Command1);
        s.click(s.form().comDoOnce);
        QCOMPARE(s.boxes->texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(s.form().frontLamp(), Form::Lamp::Red);
        s.click(s.form().cmdCom);
        QVERIFY(s.window->comm().PortOpen());

        s.sim.command("vanish");
        QTRY_VERIFY(!s.window->comm().PortOpen());
        QCOMPARE(s.form().lblErrCounter->text(), QString("1"));
        s.click(s.form().comDoOnce);
        // One box from the read on the closed port, one from this read after the device vanished.
        QCOMPARE(s.boxes->boxes.size(), 2);

        s.sim.command("return");
        // The device's link must be back before the port is opened, since the open is checked
        // right after the click without a wait.
        QTRY_VERIFY(QFile::exists(s.sim.link()));
        s.click(s.form().cmdCom);
        QVERIFY(s.window->comm().PortOpen());
        s.resetCounters();
        s.click(s.form().comDoOnce);
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("1234"));
    }

    void unplugAndReplugWhilePolling()
    {
        Session s;
        QList<int> events;
        connect(&s.window->comm(), &SerialComm::OnComm, this, [&](int event) { events << event; });
        s.type(s.form().txtTimerSet, "50");
        s.click(s.form().cmdOneM);
        QTRY_VERIFY(events.size() >= 3);

        // Cleared so that the counts below cover only what comes after the device vanished.
        events.clear();
        s.sim.command("vanish");
        QTRY_VERIFY(!s.window->comm().PortOpen());
        QTRY_VERIFY(!s.window->state().PortReady);
        const double cpu = cpuSeconds();
        QTest::qWait(500);
        // Under 0.25 s of processor time in a 500 ms wait is less than half of one core.
        QVERIFY2(cpuSeconds() - cpu < 0.25, "the window spins after the device vanished");
        // A reply already on its way may still come in before the loss; nothing after it.
        QCOMPARE(events.count(SerialComm::comEventPortLost), 1);
        QCOMPARE(events.last(), int(SerialComm::comEventPortLost));
        // A single box, although the 500 ms wait spans about ten polling periods: the loss has to
        // end the polling, not fail at every tick.
        QCOMPARE(s.boxes->texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(s.form().frontLamp(), Form::Lamp::Red);

        s.sim.command("return");
        // Picking the entry from the list with the keyboard opens the port again, with no click on
        // cmdCom.
        PickComboBox* ports = s.form().Combo1;
        ports->showPopup();
        ports->view()->setCurrentIndex(ports->view()->model()->index(0, 0));
        QTest::keyClick(ports->view(), Qt::Key_Return);
        QVERIFY(s.window->comm().PortOpen());
        s.click(s.form().cmdOneM);
        // The old reading would pass the next check at once, so it is overwritten first.
        s.form().txtValue[0]->setText("-");
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("1234"));
        s.click(s.form().cmdStopOnce);
        // Still the one box from the loss: reconnecting and polling again added none.
        QCOMPARE(s.boxes->boxes.size(), 1);
    }

    void floodKeepsTheWindowResponsive()
    {
        Session s;
        s.sim.command("fault flood");
        QTest::qWait(1000); // let the allocations of the first events settle
        const double before = residentMiB();
        const qint64 stall = longestStallWhile(3000);
        const double growth = residentMiB() - before;
        s.sim.command("fault none");
        QVERIFY2(stall < 200, qPrintable(QString("event loop stalled %1 ms").arg(stall)));
        if (memoryIsMeasured)
            QVERIFY2(growth < 1.0, qPrintable(QString("memory grew %1 MiB").arg(growth)));
        // Shows that the flood really reached the window; an idle one would meet the stall and
        // memory bounds too.
        QVERIFY(s.form().lblErrCounter->text().toInt() > 10);
    }

    void faultsNeverShowAsValues_data()
    {
        QTest::addColumn<QString>("fault");
        for (const char* f : {"silent", "badcrc", "short", "garbage", "exception", "flood"})
            QTest::newRow(f) << QString(f);
    }

    void faultsNeverShowAsValues()
    {
        QFETCH(QString, fault);
        Session s;
        s.form().txtValue[0]->setText("-");
        s.sim.command("fault " + fault);
        qint64 stall = 0;
        // Five reads in a row, each given 60 ms for whatever the fault sends to arrive, and the
        // placeholder must outlast them all.
        for (int i = 0; i < 5; ++i) {
            s.click(s.form().comDoOnce);
            stall = std::max(stall, longestStallWhile(60));
            QCOMPARE(s.form().txtValue[0]->text(), QString("-"));
        }
        QVERIFY2(stall < 500, qPrintable(QString("event loop stalled %1 ms").arg(stall)));
        s.sim.command("fault none");
        // Lets bytes still on their way from the fault drain before the clean read.
        QTest::qWait(50);
        s.form().lblCounter->setText("0");
        s.resetCounters();
        s.click(s.form().comDoOnce);
        // After any of the faults, one ordinary read must work again on the same open port.
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("1234"));
    }
};

// QTEST_MAIN sets up the QApplication that the window's widgets need; the guiless variant would
// not do here.
QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
