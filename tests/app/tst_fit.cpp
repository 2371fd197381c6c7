// Every text the window shows, seen whole at 96 DPI: each control's text
// against the room the control gives it.

#include "support/windowfixture.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace {

struct Misfit {
    QString control;
    QString text;
    int advance;
    int room;
};

QString describe(const QList<Misfit>& misfits)
{
    QStringList lines;
    for (const Misfit& m : misfits)
        lines << QStringLiteral("%1 \"%2\": %3 px in %4 px")
                     .arg(m.control, m.text)
                     .arg(m.advance)
                     .arg(m.room);
    return lines.join('\n');
}

// The width a line edit draws its text in: its contents less the text margins
// and the two pixels QLineEdit keeps free at either side.
int lineEditRoom(const QLineEdit* box)
{
    QStyleOptionFrame option;
    option.initFrom(box);
    option.lineWidth = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                  &option, box)
                                       : 0;
    const QRect r = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
    const QMargins m = box->textMargins();
    return r.width() - m.left() - m.right() - 4;
}

int buttonRoom(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

// A label's text is seen up to the first sibling control lying over it.
int labelRoom(const QLabel* label)
{
    const QRect place = label->geometry();
    int right = std::min(place.right() + 1, label->parentWidget()->width());
    for (const QWidget* sibling : label->parentWidget()->findChildren<QWidget*>(
             QString(), Qt::FindDirectChildrenOnly)) {
        if (sibling == label || sibling->isHidden() || qobject_cast<const QLabel*>(sibling))
            continue;
        const QRect over = sibling->geometry();
        if (over.intersects(place) && over.left() > place.left())
            right = std::min(right, over.left());
    }
    return right - place.left();
}

// The widest texts the program writes into a box, beside its text at start.
QStringList widestTexts(const QString& box)
{
    if (box == "txtValue(0)")
        return {"65535", "6.5535"}; // raw, or scaled by the decimal point
    if (box.startsWith("txtValue"))
        return {"65535"};
    if (box == "txtStationID" || box == "txtSetID(0)")
        return {"255"}; // an address read back
    return {};
}

// Lines a text area lays its text out in, and whether they fit its viewport.
struct Layout {
    int lines = 0;
    bool fits = false;
};

Layout layOut(QPlainTextEdit* area, const QString& text)
{
    area->setPlainText(text);
    Layout result;
    const QTextBlock block = area->document()->firstBlock();
    result.lines = block.layout()->lineCount();
    const qreal margins = 2 * area->document()->documentMargin();
    result.fits = block.layout()->boundingRect().height() + margins <= area->viewport()->height();
    return result;
}

} // namespace

class TestFit : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowFixture> f;

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        f->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    }
    void cleanup() { f.reset(); }

    // The window is laid out for 96 DPI; at other densities every text scales with the controls.
    void at96Dpi() { QCOMPARE(f->window->logicalDpiX(), 96); }

    void everySeenControl()
    {
        QList<Misfit> misfits;
        auto check = [&](const QWidget* w, const QString& text, int advance, int room) {
            if (advance > room)
                misfits.append({w->objectName(), text, advance, room});
        };
        for (QWidget* w : f->window->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->visibleRegion().isEmpty() || w->objectName().isEmpty())
                continue; // unseen, or a part of a control
            const QFontMetrics fm = w->fontMetrics();
            if (auto* label = qobject_cast<QLabel*>(w)) {
                if (label->objectName() == "Label2(7)")
                    continue; // its own test: the address boxes stand over its blanks
                check(w, label->text(), fm.horizontalAdvance(label->text()), labelRoom(label));
            } else if (auto* button = qobject_cast<QPushButton*>(w)) {
                check(w, button->text(), fm.horizontalAdvance(button->text()), buttonRoom(button));
            } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
                for (int i = 0; i < combo->count(); ++i)
                    check(w, combo->itemText(i), fm.horizontalAdvance(combo->itemText(i)),
                          lineEditRoom(combo->lineEdit()));
            } else if (auto* box = qobject_cast<QLineEdit*>(w)) {
                for (const QString& text : QStringList{box->text()} + widestTexts(box->objectName()))
                    check(w, text, fm.horizontalAdvance(text), lineEditRoom(box));
            } else if (auto* frame = qobject_cast<QGroupBox*>(w)) {
                const int indent = fm.horizontalAdvance(u' ') + 3;
                check(w, frame->title(), fm.horizontalAdvance(frame->title()),
                      frame->width() - 2 * indent);
            }
        }
        QVERIFY2(misfits.isEmpty(), qPrintable("\n" + describe(misfits)));
    }

    void countersHoldTheirLargestNumber()
    {
        for (QLabel* counter : {f->form().lblCounter, f->form().lblErrCounter}) {
            const QString widest = QStringLiteral("65536");
            QVERIFY(counter->fontMetrics().horizontalAdvance(widest) <= labelRoom(counter));
        }
    }

    void frameTextOnOneLine()
    {
        const Layout l = layOut(f->form().txtCommand, "01 03 00 00 00 0A C5 CD ");
        QCOMPARE(l.lines, 1);
        QVERIFY(l.fits);
    }

    void tenRegisterDumpWhole()
    {
        QString dump;
        for (int i = 0; i < 25; ++i)
            dump += " FF";
        const Layout l = layOut(f->form().txtState, dump);
        QVERIFY2(l.fits, qPrintable(QStringLiteral("%1 lines").arg(l.lines)));
    }

    // "将地址      修改为  ": the old address box over the six blanks, the new one over the two.
    void addressRowReadsAround()
    {
        Form& form = f->form();
        const QLabel* label = form.Frame12->findChild<QLabel*>("Label2(7)");
        const QFontMetrics fm = label->fontMetrics();
        const int x = label->x();
        const QRect oldBox = form.txtSetID[0]->geometry();
        const QRect newBox = form.txtSetID[1]->geometry();
        QVERIFY(x + fm.horizontalAdvance("将地址") <= oldBox.left());
        QVERIFY(x + fm.horizontalAdvance("将地址      ") >= oldBox.right() + 1);
        QVERIFY(x + fm.horizontalAdvance("将地址      修改为") <= newBox.left());
    }
};

QTEST_MAIN(TestFit)
#include "tst_fit.moc"
