/*
 * Drives the read request from the window's buttons through a pseudo-terminal and checks what
 * comes back on the form. A single read or a timer tick validates the boxes, counts the request,
 * and sends eight bytes only if the port opens and the replies counted do not exceed the requests.
 * Each test then plays the sensor by writing bytes to the other end and waits for value boxes,
 * lamp and counters to follow. The two counter labels and RecvCount are shared by single reads and
 * polling, so several tests preset them to reach a limit at once.
 */
#include "modbus/crc.h"
#include "modbus/requests.h"
#include "support/windowfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include "support/hexbytes.h"

#include <QTest>
#include <QTimer>
#include <limits>

namespace {

// Edits the box through key events, so its validator and key handling take part; setText would
// bypass them.
void type(QLineEdit* box, const QString& text)
{
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// Holds the label texts as shown, not numbers. The received side comes from lblErrCounter, which
// goes up for good and bad replies alike.
struct Counters {
    QString sent;
    QString received;
};

Counters counters(WindowFixture& f)
{
    return {f.form().lblCounter->text(), f.form().lblErrCounter->text()};
}

} // namespace

// Each test builds its own WindowFixture, so nothing carries over. The tests rely on its starting
// state: port open, green lamp, both counters at 0, and boxes that ask station 1 for one register
// from address 0.
class TestPolling : public QObject {
    Q_OBJECT
private slots:
    void singleReadScaledByTheDecimalPoint()
    {
        WindowFixture f;
        f.window->show();
        // One decimal place: the reply's 0x007B is 123 and must appear as 12.3. The other tests
        // leave this box at 0 and get a plain 123.
        f.form().txtValue[9]->setText("1");
        f.form().txtState->setPlainText(" 99");
        QTest::mouseClick(f.form().comDoOnce, Qt::LeftButton);
        QCOMPARE(f.pty->read(8), hex("010300000001840A"));
        QCOMPARE(f.form().txtCommand->toPlainText(), QString("01 03 00 00 00 01 84 0A "));
        QCOMPARE(f.form().txtState->toPlainText(), QString());
        QCOMPARE(f.form().lblCounter->text(), QString("1"));
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Yellow);
        // One register makes a seven-byte reply: station, function, byte count, two data bytes and
        // two CRC bytes. The threshold equals that length, so the receive event waits for the
        // whole reply.
        QCOMPARE(f.state().ReplyLen, qint16(7));
        QCOMPARE(f.comm().RThreshold(), 7);
        QCOMPARE(f.state().PendingCmd, qint16(PendingRead));

        f.pty->write(hex("010302007BF867"));
        QTRY_COMPARE(f.form().txtValue[0]->text(), QString("12.3"));
        QCOMPARE(f.form().txtState->toPlainText(), QString(" 01 03 02 00 7B F8 67"));
        QCOMPARE(f.form().lblErrCounter->text(), QString("1"));
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Green);
    }

    void replyLandsByTheRegisterSent()
    {
        WindowFixture f;
        type(f.form().txtStartID, "5");
        type(f.form().txtDataLength, "2");
        f.form().comDoOnce->click();
        QCOMPARE(f.pty->read(8).first(6), hex("010300050002"));
        // The reply carries no register address, so the handler has to remember the one it sent.
        // 0x0329 = 809 and 0x0FE1 = 4065 must land in boxes 5 and 6, not in 0 and 1 as the edited
        // box would now suggest.
        type(f.form().txtStartID, "0"); // changed while the reply is on its way
        f.pty->write(withCrc(hex("0103 04 0329 0FE1")));
        QTRY_COMPARE(f.form().txtValue[5]->text(), QString("809"));
        QCOMPARE(f.form().txtValue[6]->text(), QString("4065"));
        // Boxes beyond the two registers asked for keep their starting values.
        QCOMPARE(f.form().txtValue[8]->text(), QString("65535"));
        QCOMPARE(f.form().txtValue[9]->text(), QString("0"));
    }

    // Every row is exactly seven bytes long, the threshold of a one-register read; a shorter one
    // would raise no event and the test would time out. That is why the five-byte exception reply
    // is padded with two zeros, and the row with a leading FF drops the last CRC byte.
    void corruptedRepliesAreNeverShown_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("bad crc") << hex("010302007BF866");
        QTest::newRow("other station") << withCrc(hex("0203 02 007B"));
        QTest::newRow("exception") << withCrc(hex("0183 02")) + hex("0000");
        QTest::newRow("garbage first") << hex("FF") + hex("010302007BF8");
    }

    void corruptedRepliesAreNeverShown()
    {
        QFETCH(QByteArray, reply);
        WindowFixture f;
        f.form().comDoOnce->click();
        QCOMPARE(f.pty->read(8).size(), 8);
        f.pty->write(reply);
        // A rejected reply still counts and its raw bytes are still shown. Only the value box and
        // the yellow waiting lamp stay as they were.
        QTRY_COMPARE(f.form().lblErrCounter->text(), QString("1"));
        QCOMPARE(f.form().txtValue[0]->text(), QString("0"));
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Yellow);
        QVERIFY(!f.form().txtState->toPlainText().isEmpty());
    }

    // A second reply without a second request is decoded and counted like the first, so what is
    // known about the request must outlive its first reply.
    void twoEventsAfterOneRequest()
    {
        WindowFixture f;
        f.form().comDoOnce->click();
        f.pty->read(8);
        f.pty->write(hex("010302007BF867"));
        QTRY_COMPARE(f.form().txtValue[0]->text(), QString("123"));
        // Reset by hand, or the second wait would pass at once on the text left by the first
        // reply.
        f.form().txtValue[0]->setText("0");
        f.pty->write(hex("010302007BF867"));
        QTRY_COMPARE(f.form().txtValue[0]->text(), QString("123"));
        QCOMPARE(f.form().lblErrCounter->text(), QString("2"));
    }

    // Each row spoils one box and leaves the others valid, so the message shows which check ended
    // the request.
    void checksEndTheRequestBeforeTheCounters_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("address") << "txtStationID" << "abc" << "你输入的设备地址格式有误!";
        QTest::newRow("count") << "txtDataLength" << "11" << "你输入的数据长度格式有误,正确的值应该为1-10!";
        QTest::newRow("start 256") << "txtStartID" << "256" << "你输入的起始地址超出范围，正确值范围为0-255!";
    }

    void checksEndTheRequestBeforeTheCounters()
    {
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        WindowFixture f;
        f.window->findChild<QLineEdit*>(box)->setText(text);
        // Marker texts: a request that got past the checks would clear or replace them.
        f.form().txtState->setPlainText(" 01");
        f.form().txtCommand->setPlainText("old");
        f.form().comDoOnce->click();
        QCOMPARE(f.boxes->texts(), QStringList{message});
        QCOMPARE(f.form().lblCounter->text(), QString("0"));
        QCOMPARE(f.form().txtState->toPlainText(), QString(" 01"));
        QCOMPARE(f.form().txtCommand->toPlainText(), QString("old"));
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Green);
        QCOMPARE(f.pty->read(1, 100), QByteArray());
    }

    // The request is counted before the port is tried, so the counter reaches 1 although nothing
    // is sent. The command text is written only after a successful opening and keeps its old
    // content.
    void closedPort()
    {
        WindowFixture f;
        f.form().Command1->click();
        f.form().showLamp(Form::Lamp::Green);
        f.form().txtCommand->setPlainText("old");
        f.form().comDoOnce->click();
        QCOMPARE(f.boxes->texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Red);
        QVERIFY(!f.state().PortReady);
        QCOMPARE(f.form().lblCounter->text(), QString("1"));
        QCOMPARE(f.form().txtCommand->toPlainText(), QString("old"));
    }

    void moreRepliesThanRequestsSendsNothing()
    {
        WindowFixture f;
        // The click raises the request counter from 0 to 1, and 5 replies against 1 request blocks
        // sending. The reply text is cleared before that comparison, so it is emptied even though
        // nothing goes out.
        f.form().lblErrCounter->setText("5");
        f.form().txtState->setPlainText(" 01");
        f.form().comDoOnce->click();
        QCOMPARE(f.form().lblCounter->text(), QString("1"));
        QCOMPARE(f.form().txtState->toPlainText(), QString());
        QCOMPARE(f.pty->read(1, 100), QByteArray());
        f.form().lblCounter->setText("4");
        f.form().comDoOnce->click(); // 5 is not greater than 5: sends
        QCOMPARE(f.pty->read(8).size(), 8);
    }

    // The range is checked on the number as typed and rounding comes after: 60000.6 passes and
    // becomes 60001, while a typed 60001 is rejected. Halves go to the even neighbour, so 100.5
    // gives 100.
    void loopIntervals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval"); // 0: rejected
        QTest::addColumn<QString>("message");
        const QString range = "你输入的定时时长格式有误，应该为数字，值范围为50-60000!";
        QTest::newRow("49.9") << "49.9" << 0 << range;
        QTest::newRow("50") << "50" << 50 << "";
        QTest::newRow("60000.6") << "60000.6" << 60001 << "";
        QTest::newRow("100.5 to even") << "100.5" << 100 << "";
        QTest::newRow("60001") << "60001" << 0 << range;
        QTest::newRow("text") << "abc" << 0 << "你输入的定时时长格式有误，应该为数字，值范围为100-60000!";
    }

    void loopIntervals()
    {
        QFETCH(QString, text);
        QFETCH(int, interval);
        QFETCH(QString, message);
        WindowFixture f;
        // Values that differ from the expected result, so the checks prove that starting the loop
        // sets them. The counters go to 1 even when the interval is rejected; PortReady turns true
        // only when it is accepted.
        f.form().lblCounter->setText("9");
        f.form().lblErrCounter->setText("9");
        f.state().PortReady = false;
        f.form().txtTimerSet->setText(text);
        f.form().cmdOneM->click();
        QCOMPARE(counters(f).sent, QString("1"));
        QCOMPARE(counters(f).received, QString("1"));
        QCOMPARE(f.state().RecvCount, 1);
        QCOMPARE(f.form().Timer2->isActive(), interval > 0);
        QCOMPARE(f.state().PortReady, interval > 0);
        if (interval > 0)
            QCOMPARE(f.form().Timer2->interval(), interval);
        QCOMPARE(f.boxes->texts(), message.isEmpty() ? QStringList() : QStringList{message});
        f.form().cmdStopOnce->click();
        QVERIFY(!f.form().Timer2->isActive());
    }

    // Answers each request as it arrives, until ten are served. A request goes out only while
    // replies have not overtaken requests, so the counters must be equal once the last reply is
    // in.
    void pollingKeepsStepWithReplies()
    {
        WindowFixture f;
        f.form().txtTimerSet->setText("50");
        f.form().cmdOneM->click();
        QCOMPARE(f.pty->read(1, 20), QByteArray()); // nothing until the first tick
        int answered = 0;
        QByteArray pending;
        const bool done = QTest::qWaitFor(
            [&] {
                pending += f.pty->readNow();
                // Reads may return part of a request or several at once, so bytes are collected
                // and taken off eight at a time, one reply for each full request.
                while (pending.size() >= 8) {
                    pending.remove(0, 8);
                    f.pty->write(hex("010302007BF867"));
                    ++answered;
                }
                return answered >= 10;
            },
            10000);
        QVERIFY(done);
        f.form().cmdStopOnce->click();
        QTRY_COMPARE(f.form().lblErrCounter->text(), f.form().lblCounter->text());
        QCOMPARE(f.form().txtValue[0]->text(), QString("123"));
        QVERIFY(f.boxes->boxes.isEmpty());
    }

    void counterWrapsDuringPolling()
    {
        WindowFixture f;
        f.form().txtTimerSet->setText("50");
        f.form().cmdOneM->click();
        // Starts at the wrap value, as counting there from 1 at 50 ms a tick would take almost an
        // hour.
        f.form().lblCounter->setText("65536");
        f.form().lblErrCounter->setText("65536");
        f.state().RecvCount = 65536;
        // Replies stay high: the tick wraps to 0, counts to 1, and sends nothing.
        QTRY_COMPARE(f.form().lblCounter->text(), QString("1"));
        f.form().cmdStopOnce->click();
        QCOMPARE(f.pty->read(1, 100), QByteArray());
    }

    // Starting sets the counter to 1 and the first tick makes it 2 before the opening fails.
    // PortReady then goes false, and the 300 ms wait, about six intervals, must add neither a
    // count nor a second box.
    void closedPortStopsThePolling()
    {
        WindowFixture f;
        f.form().Command1->click();
        f.form().txtTimerSet->setText("50");
        f.form().cmdOneM->click();
        QTRY_VERIFY(!f.state().PortReady);
        QTest::qWait(300);
        QCOMPARE(f.boxes->texts(), QStringList{"打开串口出错，请确定串口是否已被占用"});
        QCOMPARE(f.form().lblCounter->text(), QString("2"));
        // The emptied length box is filled with 1 again even after polling has halted on the
        // failed port.
        f.form().txtDataLength->clear();
        QTRY_COMPARE(f.form().txtDataLength->text(), QString("1"));
        f.form().cmdStopOnce->click();
    }

    void noStackedMessageBoxes()
    {
        WindowFixture f;
        // Each box stays open for several 50 ms ticks, all of which would fail on the bad address.
        // With boxes opening at about 50, 350, 650 and 950 ms, at most four fit into the
        // one-second wait.
        f.boxes->holdMs = 300;
        f.form().txtStationID->setText("abc");
        f.form().txtTimerSet->setText("50");
        f.form().cmdOneM->click();
        QTest::qWait(1000);
        f.form().cmdStopOnce->click();
        QTRY_VERIFY(!f.boxes->isOpen());
        QCOMPARE(f.boxes->maxOpen, 1);
        QVERIFY(f.boxes->boxes.size() >= 1 && f.boxes->boxes.size() <= 4);
    }

    void everyEventIsCounted()
    {
        WindowFixture f;
        // One below the limit: the first byte brings the count to 2147483647 and the second must
        // leave it there instead of overflowing.
        f.state().RecvCount = std::numeric_limits<qint32>::max() - 1;
        f.pty->write("\x01");
        QTRY_COMPARE(f.form().lblErrCounter->text(), QString("2147483647"));
        f.pty->write("\x02");
        // The counter no longer moves, so the wait is on the reply text, which each event
        // replaces: 02 alone, not 01 02.
        QTRY_COMPARE(f.form().txtState->toPlainText(), QString(" 02"));
        QCOMPARE(f.form().lblErrCounter->text(), QString("2147483647"));

        WindowFixture lost;
        lost.form().showLamp(Form::Lamp::Yellow);
        // Losing the device also counts as an event, but brings no bytes and leaves the lamp
        // alone.
        lost.pty->close();
        QTRY_COMPARE(lost.form().lblErrCounter->text(), QString("1"));
        QCOMPARE(lost.form().frontLamp(), Form::Lamp::Yellow);
        QCOMPARE(lost.form().txtState->toPlainText(), QString());
    }
};

QTEST_MAIN(TestPolling)
#include "tst_polling.moc"
