/*
 * Checks the requests that write a setting, change the station address or ask for it, from button
 * click to the bytes on the line. A valid click builds an eight-byte frame, shows it, records the
 * pending command and receive threshold, and then sends it. Input is validated before any of that,
 * so a rejected click leaves the form and shared state untouched. The reply is later read
 * according to the pending command and fills the address boxes.
 */
#include "modbus/requests.h"
#include "support/windowfixture.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include "support/hexbytes.h"

#include <QTest>

namespace {

// Gives the form used by txtCommand and SendText: two upper-case digits and a space after each
// byte, the last one included. The cast to quint8 matters where char is signed, as 0xC1 would
// otherwise print as FFFFFFC1.
QString frameText(const QByteArray& bytes)
{
    QString text;
    for (char b : bytes)
        text += QString::asprintf("%02X ", quint8(b));
    return text;
}

} // namespace

class TestRequestHandlers : public QObject {
    Q_OBJECT
private slots:
    // Rows without a box send the form's starting values, such as 0x2710 = 10000 for the range
    // coefficient and 0xFFFF = 65535 for the display maximum. The frames are written out with
    // their CRC, so an error in the CRC code cannot hide in the expected value.
    void framesOnTheLine_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");  // a box to type into first, or empty
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("pending");
        QTest::addColumn<int>("threshold");
        QTest::newRow("range coefficient") << "cmdSet(0)" << "" << "" << hex("01060A012710C1EE") << 6 << 6;
        QTest::newRow("display minimum") << "cmdSet(5)" << "txtValue(7)" << "0" << hex("01060A0600006A13") << 6 << 6;
        QTest::newRow("display maximum") << "cmdSet(6)" << "" << "" << hex("01060A07FFFF3A63") << 6 << 6;
        QTest::newRow("decimal point") << "cmdSet(7)" << "txtValue(9)" << "2" << hex("01060A0800028A11") << 6 << 6;
        QTest::newRow("change address") << "cmdChangeID" << "" << "" << hex("01060B0000014A2E") << 5 << 6;
        // Goes to the fixed address 0xFA and ignores the address box, so junk there must not stop
        // it. It shares pending value 6 with the setting writes; only the address change uses 5.
        QTest::newRow("read address") << "cmdReadAdd" << "txtSetID(0)" << "junk" << hex("FA0300000001 9181") << 6 << 6;
    }

    void framesOnTheLine()
    {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QByteArray, frame);
        QFETCH(int, pending);
        QFETCH(int, threshold);
        WindowFixture f;
        f.window->show();
        if (!box.isEmpty()) {
            auto* edit = f.window->findChild<QLineEdit*>(box);
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        f.form().txtState->setPlainText(" 99");
        // Red beforehand, so the green lamp checked later can only come from the send.
        f.form().showLamp(Form::Lamp::Red);
        QTest::mouseClick(f.window->findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(f.pty->read(8), frame);
        QCOMPARE(f.form().txtCommand->toPlainText(), frameText(frame));
        QCOMPARE(f.state().SendText, frameText(frame));
        QCOMPARE(f.form().txtState->toPlainText(), QString());
        QCOMPARE(f.state().PendingCmd, qint16(pending));
        QCOMPARE(f.comm().RThreshold(), threshold);
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Green);
        // The two CRC bytes are kept in the order they go out: HiByte is the seventh byte of the
        // frame and LoByte the eighth.
        QCOMPARE(f.state().HiByte, qint32(quint8(frame[6])));
        QCOMPARE(f.state().LoByte, quint8(frame[7]));
        QVERIFY(f.boxes->boxes.isEmpty());
    }

    // Messages are compared exactly, including full-width and half-width punctuation. A new
    // address of 0 has its own text without the closing mark, while 251 and -5 share the one with
    // it.
    void rejectedInputSendsNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters") << "cmdSet(0)" << "txtValue(2)" << "12a" << "你输入的值有误，请输入0-9的数据，不能含字母！";
        QTest::newRow("empty value") << "cmdSet(6)" << "txtValue(8)" << "" << "你输入的值有误，请输入0-9的数据，不能含字母！";
        QTest::newRow("value too large") << "cmdSet(0)" << "txtValue(2)" << "70000" << "你输入的值超出范围，正确值范围为0-65535!";
        QTest::newRow("station text") << "cmdSet(0)" << "txtStationID" << "abc" << "你输入的设备地址格式有误!";
        QTest::newRow("station 300") << "cmdSet(5)" << "txtStationID" << "300" << "你输入的设备地址超出范围，正确值范围为0-255!";
        QTest::newRow("old empty") << "cmdChangeID" << "txtSetID(0)" << "" << "你输入的原设备地址格式有误!";
        QTest::newRow("new 251") << "cmdChangeID" << "txtSetID(1)" << "251" << "请指定正确的设备地址，正确值范围为1-250!";
        QTest::newRow("new 0") << "cmdChangeID" << "txtSetID(1)" << "0" << "请指定正确的设备地址，正确值范围为1-250";
        QTest::newRow("old 300") << "cmdChangeID" << "txtSetID(0)" << "300" << "你输入的原设备地址超出范围，正确值范围为1-255!";
        QTest::newRow("new -5") << "cmdChangeID" << "txtSetID(1)" << "-5" << "请指定正确的设备地址，正确值范围为1-250!";
    }

    void rejectedInputSendsNothing()
    {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(QString, text);
        QFETCH(QString, message);
        WindowFixture f;
        f.window->findChild<QLineEdit*>(box)->setText(text);
        // Sets up the traces of an earlier read still waiting for its reply. A rejected click that
        // touched the text, pending command or threshold would spoil that reply, so all of them
        // must survive.
        f.form().txtCommand->setPlainText("01 03 00 00 00 01 84 0A ");
        f.form().txtState->setPlainText(" 01");
        f.state().SendText = "01 03 00 00 00 01 84 0A ";
        f.state().PendingCmd = PendingRead;
        f.comm().setRThreshold(7);
        f.window->findChild<QPushButton*>(button)->click();
        QCOMPARE(f.boxes->texts(), QStringList{message});
        QCOMPARE(f.boxes->boxes[0].title, AppTitle);
        QCOMPARE(f.boxes->boxes[0].icon, MessageBoxes::Icon::None);
        QCOMPARE(f.pty->read(1, 200), QByteArray());
        QCOMPARE(f.form().txtCommand->toPlainText(), QString("01 03 00 00 00 01 84 0A "));
        QCOMPARE(f.form().txtState->toPlainText(), QString(" 01"));
        QCOMPARE(f.state().SendText, QString("01 03 00 00 00 01 84 0A "));
        QCOMPARE(f.state().PendingCmd, qint16(PendingRead));
        QCOMPARE(f.comm().RThreshold(), 7);
        QCOMPARE(f.window->findChild<QLineEdit*>(box)->text(), text);
    }

    // The frame is shown and the pending command set before the port is found closed. The red lamp
    // is the only sign of failure; no box appears.
    void closedPortShowsTheFrameAndTheRedLamp()
    {
        WindowFixture f;
        f.form().Command1->click();
        f.form().showLamp(Form::Lamp::Green);
        f.form().cmdReadAdd->click();
        QCOMPARE(f.form().txtCommand->toPlainText(), QString("FA 03 00 00 00 01 91 81 "));
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Red);
        QCOMPARE(f.state().PendingCmd, qint16(PendingAddrReply));
        QCOMPARE(f.state().ReplyLen, qint16(7));
        QCOMPARE(f.comm().RThreshold(), 6);
        QVERIFY(f.boxes->boxes.isEmpty());
        QCOMPARE(f.pty->read(1, 200), QByteArray());
    }

    void repliesFillTheAddressBoxes()
    {
        WindowFixture f;
        f.form().cmdReadAdd->click();
        QCOMPARE(f.pty->read(8), hex("FA0300000001 9181"));
        f.pty->write(hex("0A0302000A9D82"));
        // The address comes from the data bytes, 0x000A = 10, and fills both the old-address box
        // and the station box used by later requests.
        QTRY_COMPARE(f.form().txtSetID[0]->text(), QString("10"));
        QCOMPARE(f.form().txtStationID->text(), QString("10"));
        QCOMPARE(f.form().txtState->toPlainText(), QString(" 0A 03 02 00 0A 9D 82"));

        f.form().txtSetID[0]->setText("10");
        f.form().txtSetID[1]->setText("17");
        f.form().cmdChangeID->click();
        QCOMPARE(f.pty->read(8).first(6), hex("0A060B000011"));
        // The request went to address 10, but the answer comes from the new one, 0x11 = 17, so a
        // check against the old station would reject it. Its six bytes just meet the threshold set
        // by the address change.
        f.pty->write(hex("11060B110011"));
        QTRY_COMPARE(f.form().txtSetID[0]->text(), QString("17"));
        QCOMPARE(f.form().txtStationID->text(), QString("17"));
    }

    void writeToAVanishedDevice()
    {
        WindowFixture f;
        f.pty->close();
        f.form().cmdSet[0]->click(); // must not crash; the port closes
        // The loss is noticed only once events are processed, hence the wait. The second click
        // then meets a closed port and turns the lamp red.
        QTRY_VERIFY(!f.comm().PortOpen());
        f.form().cmdSet[0]->click();
        QCOMPARE(f.form().frontLamp(), Form::Lamp::Red);
    }
};

QTEST_MAIN(TestRequestHandlers)
#include "tst_requesthandlers.moc"
