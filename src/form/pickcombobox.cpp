/*
 * Tells entries picked from the list apart from typed ones. An event filter on the box and its
 * line edit sets a flag while an Enter is delivered, and an activation arriving meanwhile is not
 * passed on as a pick.
 */
#include "form/pickcombobox.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

PickComboBox::PickComboBox(QWidget* parent) : QComboBox(parent)
{
    // Must come before the filters are installed: without it there is no line edit.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setFocusPolicy(Qt::StrongFocus); // the wheel does not take the focus either
    installEventFilter(this);
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (!enterTyped_)
            emit picked(index);
    });
}

void PickComboBox::showPopup()
{
    emit popupAboutToShow();
    QComboBox::showPopup();
}

void PickComboBox::wheelEvent(QWheelEvent* event)
{
    if (hasFocus())
        QComboBox::wheelEvent(event);
    else
        event->ignore();
}

bool PickComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // The resent Enter comes through this filter again; the flag lets it pass instead of looping.
    if (event->type() == QEvent::KeyPress && !enterTyped_) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Deliver the Enter ourselves so that any activation it causes is known as typed.
            enterTyped_ = true;
            QCoreApplication::sendEvent(watched, event);
            enterTyped_ = false;
            // Already delivered above, so the original must go no further.
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}
