#pragma once

#include <QAccessible>
#include <QTest>
#include <QWidget>

// A control as assistive tools find it: by the accessible name it is seen by (its
// caption, or the label standing for it; a combo box is seen by what it shows and
// named by its own accessible name), else by its object name. Fails the test when
// there is none.
template <typename T>
T* named(QWidget* root, const QString& name)
{
    for (T* w : root->findChildren<T*>()) {
        QAccessibleInterface* seen = QAccessible::queryAccessibleInterface(w);
        if ((seen && seen->text(QAccessible::Name) == name) || w->accessibleName() == name ||
            w->objectName() == name)
            return w;
    }
    QTest::qFail(qPrintable(QStringLiteral("no control named %1").arg(name)), __FILE__, __LINE__);
    return nullptr;
}
