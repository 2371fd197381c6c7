/*
 * Runs a modal box and counts it as open until its nested event loop has ended.
 */
#include "form/messageboxes.h"

#include <QMessageBox>

void QtMessageBoxes::show(const QString& text, const QString& title, Icon icon)
{
    QMessageBox box(icon == Icon::Warning ? QMessageBox::Warning : QMessageBox::NoIcon,
                    title.isEmpty() ? AppTitle : title, text, QMessageBox::Ok, parent_);
    ++open_;
    box.exec();
    --open_;
}
