// Every box a handler reads, against texts a user or a paste could put there:
// each gives a message or a sound frame, never both, never a crash or a hang.

#include "modbus/crc.h"
#include "text/numeric.h"
#include "support/windowfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// The position in this list is the number in a row's name, so "txtFunID 3" is "12a"; a text added
// anywhere but the end renumbers the rows after it.
const QStringList texts = {
    "",      "  ",      "abc",     "12a",     "１２",        "1e309", "-1e309",
    "nan",   "inf",     "0x10",    "&H10",    "1,000",      " 7 ",   "+5",
    "-0",    "2.5",     "3.5",     "255.5",   "65535.5",    "99999999999999999999",
    QString(10000, u'7')};

bool wellFormed(const QByteArray& frame)
{
    // The length is settled first because first(6) needs at least six bytes, and an answer that
    // never came is empty.
    if (frame.size() != 8)
        return false;
    return withCrc(frame.first(6)) == frame;
}

// Whether the frame may carry the text at all, by the rule its field uses.
bool fits(const QString& box, const QString& text)
{
    using namespace numeric;
    if (box == "txtDataLength") {
        const auto n = wholeNumber(text);
        return n && *n >= 1 && *n <= 10;
    }
    if (box == "txtFunID")
        return roundedByte(text).has_value();
    if (box == "txtStationID" || box == "txtStartID" || box == "txtSetID(0)")
        return byteOf(text).has_value();
    if (box == "txtSetID(1)") {
        const auto n = byteOf(text);
        return n && *n >= 1 && *n <= 250;
    }
    // A parameter value: 16 bits, negatives as two's complement.
    const auto n = number(text);
    // Both ends belong to the range: 65535.5 passes here, while twenty nines are far above it.
    return n && *n >= -65536.5 && *n <= 65535.5;
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
    // One window for all rows: the handlers keep nothing between clicks that matters here.
    std::unique_ptr<WindowFixture> fixture;

private slots:
    void initTestCase() { fixture = std::make_unique<WindowFixture>(); }
    void cleanupTestCase() { fixture.reset(); }

    void everyBoxEveryText_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        const QList<std::pair<QString, QString>> boxes = {
            {"txtStationID", "comDoOnce"}, {"txtFunID", "comDoOnce"},
            {"txtStartID", "comDoOnce"},   {"txtDataLength", "comDoOnce"},
            {"txtTimerSet", "cmdOneM"},    {"txtSetID(0)", "cmdChangeID"},
            {"txtSetID(1)", "cmdChangeID"}};
        QList<std::pair<QString, QString>> all = boxes;
        // Boxes 2 to 9 go with buttons 0 to 7, so txtValue(9) is sent by cmdSet(7). With the seven
        // pairs above that makes 15 boxes, and 21 texts each give 315 rows.
        for (int i = 2; i <= 9; ++i)
            all.append({QStringLiteral("txtValue(%1)").arg(i), QStringLiteral("cmdSet(%1)").arg(i - 2)});
        for (const auto& [box, button] : all)
            for (int t = 0; t < texts.size(); ++t)
                QTest::addRow("%s %d", qPrintable(box), t) << box << button << texts[t];
    }

    void everyBoxEveryText()
    {
        QFETCH(QString, box);
        QFETCH(QString, button);
        QFETCH(QString, text);
        WindowFixture& f = *fixture;
        // The window is shared, so what an earlier row left behind is cleared first: a message
        // still in the list would be counted as this row's.
        f.boxes->boxes.clear();
        f.form().Timer2->stop();
        f.form().lblCounter->setText("0");
        f.form().lblErrCounter->setText("0");
        f.state().RecvCount = 0;
        auto* edit = f.window->findChild<QLineEdit*>(box);
        const QString before = edit->text();
        edit->setText(text);
        f.window->findChild<QPushButton*>(button)->click();
        // Put back at once, before any check can leave the test. Four boxes share comDoOnce, so a
        // bad text left in one would spoil the rows of the others.
        edit->setText(before);

        const bool message = !f.boxes->boxes.isEmpty();
        QVERIFY(f.boxes->boxes.size() <= 1);
        if (box == "txtTimerSet") {
            QCOMPARE(f.form().Timer2->isActive(), !message);
            // The accepted interval is bounded too, so a huge number may not slip through as a
            // wrapped or zero interval.
            if (!message)
                QVERIFY(f.form().Timer2->interval() >= 50 && f.form().Timer2->interval() <= 60001);
            f.form().Timer2->stop();
            return;
        }
        // After a message a single byte is enough to fail the row, so only one is asked for, with
        // a small limit; a frame needs all eight.
        const QByteArray line = message ? f.pty->read(1, 20) : f.pty->read(8, 2000);
        if (message) {
            QCOMPARE(line, QByteArray());
        } else {
            QVERIFY2(wellFormed(line), qPrintable(line.toHex(' ')));
            // This works one way only: a frame requires a text that fits, but a message is
            // accepted for any text.
            QVERIFY2(fits(box, text), "a frame went out for a value that does not fit");
        }
    }
};

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
