// The controls around the window as assistive tools see them: every one named
// by its visible caption.

#include "fieldtools/finddialog.h"
#include "fieldtools/statusfigures.h"
#include "fieldtools/trendwindow.h"
#include "support/windowfixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QTest>
#include <QTextDocumentFragment>

namespace {

// A missing interface gives an empty name, which misnamed() reports like any other control without
// one.
QString nameOf(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

// The ampersand marks the access key and is not part of the accessible name: "文件(&F)" is compared
// as "文件(F)".
QString withoutAmpersand(QString caption)
{
    return caption.remove(u'&');
}

// The caption a control is seen by: its own text, or the label standing for it.
QString captionOf(QWidget* w)
{
    if (auto* button = qobject_cast<QAbstractButton*>(w))
        return withoutAmpersand(button->text());
    if (auto* label = qobject_cast<QLabel*>(w)) // what it shows, rich text rendered
        return Qt::mightBeRichText(label->text())
                   ? QTextDocumentFragment::fromHtml(label->text()).toPlainText()
                   : label->text();
    // On Linux a combo box is named by what it shows; its label is a relation of its own.
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    // The label is sought in the whole window of the control, as it need not lie under the root
    // being checked. Only a label set as buddy counts; one that merely stands beside the control
    // does not.
    for (QLabel* label : w->window()->findChildren<QLabel*>())
        if (label->buddy() == w)
            return withoutAmpersand(label->text());
    return QString();
}

// Controls whose accessible name is not their caption, or that have neither.
QStringList misnamed(QWidget* root, const QList<const char*>& kinds)
{
    QStringList wrong;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Kinds are matched by class name through inherits(), so a derived class counts as well: a
        // QPushButton is found as a QAbstractButton. Names also spare this file the headers of the
        // classes it only looks for.
        const bool kind = std::any_of(kinds.begin(), kinds.end(),
                                      [&](const char* k) { return w->inherits(k); });
        // A label without text shows nothing, so it has no caption to be named by.
        if (!kind || (qobject_cast<QLabel*>(w) && static_cast<QLabel*>(w)->text().isEmpty()))
            continue;
        if (w->parentWidget() && (w->parentWidget()->inherits("QAbstractItemView") ||
                                  w->parentWidget()->inherits("QAbstractSpinBox")))
            continue; // a part of a table or a spin box, not a control
        const QString caption = captionOf(w);
        const QString name = nameOf(w);
        // An empty name is wrong in any case, a differing one only where there is a caption. A
        // table with no label thus passes with whatever name it has been given.
        if (name.isEmpty() || (!caption.isEmpty() && name != caption))
            wrong << QStringLiteral("%1 %2: \"%3\" for \"%4\"")
                         .arg(w->metaObject()->className(), w->objectName(), name, caption);
    }
    return wrong;
}

// The kinds that misnamed() looks at; a control that derives from none of them goes unchecked
// until its base class is added here.
const QList<const char*> Controls = {"QAbstractButton", "QLabel",    "QComboBox",
                                     "QAbstractSpinBox", "QProgressBar", "QTableView",
                                     "QChartView", "QLineEdit"};

} // namespace

// Each test builds a WindowFixture of its own, so none depends on what another has opened. Apart
// from menus(), which compares fixed lists, they run misnamed() over one part of the program and
// join its findings into the failure message, so one run shows all the wrong controls of that
// part.
class TestAccess : public QObject {
    Q_OBJECT
private slots:
    void menus()
    {
        WindowFixture f;
        QMenuBar* bar = f.window->menuBar();
        QStringList titles;
        QList<QStringList> items;
        // The titles are read through the accessible interface and not from the actions, so the
        // comparison is with what an assistive tool is told.
        QAccessibleInterface* barSeen = QAccessible::queryAccessibleInterface(bar);
        for (int i = 0; i < barSeen->childCount(); ++i)
            titles << barSeen->child(i)->text(QAccessible::Name);
        for (QAction* menu : bar->actions()) {
            QAccessibleInterface* menuSeen = QAccessible::queryAccessibleInterface(menu->menu());
            QStringList names;
            // Separators are children of the accessible menu too; they are passed over so that the
            // list holds the commands alone.
            for (int i = 0; i < menuSeen->childCount(); ++i)
                if (menuSeen->child(i)->role() != QAccessible::Separator)
                    names << menuSeen->child(i)->text(QAccessible::Name);
            items << names;
        }
        // Both lists are compared in order, so moving a menu or a command fails the test as surely
        // as renaming it.
        QCOMPARE(titles, QStringList({"文件(F)", "工具(T)", "帮助(H)"}));
        QCOMPARE(items, QList<QStringList>({{"开始记录…", "停止记录", "退出"},
                                            {"查找传感器…", "总线监视…", "趋势图…", "网络串口…"},
                                            {"关于…"}}));
        // The access keys open the menus.
        QCOMPARE(bar->actions().value(0)->text(), QString("文件(&F)"));
    }

    void statusBar()
    {
        WindowFixture f;
        { const QStringList wrong = misnamed(f.window->tools().figures(), Controls); QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; "))); }
    }

    void findSensorDialog()
    {
        WindowFixture f;
        FindSensorDialog* d = f.window->tools().finder();
        { const QStringList wrong = misnamed(d, Controls); QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; "))); }
    }

    // The About box: icon, version, copyright, the maker's link and Qt's own box,
    // every control named by its caption.
    void aboutBox()
    {
        WindowFixture f;
        f.window->aboutAction->trigger();
        auto* about = f.window->findChild<QDialog*>("aboutDialog");
        // The pointer comes first, as findChild gives null when no child has that name. The box
        // has to be open and not modal, leaving the main window usable beside it.
        QVERIFY(about && about->isVisible() && !about->isModal());
        { const QStringList wrong = misnamed(about, Controls); QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; "))); }
        // The parts are found by object name, so a name changed in the dialog has to be changed
        // here too.
        QVERIFY(!about->findChild<QLabel*>("aboutIcon")->pixmap().isNull());
        // Only contained, so the label may carry other words around the version.
        QVERIFY(about->findChild<QLabel*>("aboutName")->text().contains(QH74T20_VERSION_TEXT));
        QVERIFY(about->findChild<QLabel*>("aboutCopyright")->text().startsWith("© 2026"));
        const QString link = about->findChild<QLabel*>("aboutLink")->text();
        QVERIFY2(link.contains("href=\"https://www.orventa.example\""), qPrintable(link));
        QStringList buttons;
        for (QAbstractButton* b : about->findChildren<QAbstractButton*>())
            buttons << b->text();
        // The buttons are compared in the order findChildren gives them, and one more or one fewer
        // fails as well.
        QCOMPARE(buttons, QStringList({"关于 Qt", "确定"}));
    }

    void busMonitor()
    {
        WindowFixture f;
        // Opened through its action, as a user would, and only then looked for by its object name.
        f.window->busAction->trigger();
        auto* bus = f.window->findChild<QWidget*>("busMonitor");
        QVERIFY(bus && bus->isVisible());
        { const QStringList wrong = misnamed(bus, Controls); QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; "))); }
    }

    void trendWindow()
    {
        WindowFixture f;
        // The action runs before trendWindow() is asked, so the names are checked after the window
        // has been called up.
        f.window->trendAction->trigger();
        { const QStringList wrong = misnamed(f.window->tools().trendWindow(), Controls); QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join("; "))); }
    }
};

// Supplies main() with the application object that widgets need and runs the private slots as
// tests. The moc file is included below because the Q_OBJECT class is declared in a source file
// and not in a header.
QTEST_MAIN(TestAccess)
#include "tst_access.moc"
