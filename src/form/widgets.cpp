/*
 * Creates the window's labels, text boxes, buttons and divider lines. Each is a child of the given
 * parent, which owns it and in whose pixel coordinates its place is given.
 */
#include "form/widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

QLabel* makeLabel(QWidget* parent, const QString& name, const QRect& place, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setGeometry(place);
    return label;
}

QLineEdit* makeBox(QWidget* parent, const QString& name, const QRect& place, const QString& text,
                   bool centred)
{
    auto* box = new QLineEdit(text, parent);
    box->setObjectName(name);
    box->setGeometry(place);
    box->setTextMargins(0, 0, 0, 0);
    if (centred)
        box->setAlignment(Qt::AlignCenter);
    return box;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QRect& place,
                        const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(place);
    // Return or Enter on a focused button presses it, as Space does.
    button->setAutoDefault(true);
    return button;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    // A palette change repaints and re-polishes the widget: only make it when it changes something.
    if (widget->palette().color(QPalette::Text) == colour &&
        widget->palette().color(QPalette::WindowText) == colour)
        return;
    QPalette palette = widget->palette();
    // Labels draw their text with WindowText and text boxes with Text, so setting both roles
    // serves either kind of widget.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

LineWidget::LineWidget(QWidget* parent, const QString& name, QPoint from, QPoint to)
    : QWidget(parent), from_(from), to_(to)
{
    setObjectName(name);
    // The extra pixel keeps a level or upright line from touching the widget's far edge. From (10,
    // 50) to (110, 50) the widget is 102 x 2 pixels at (10, 50).
    const QRect bounds = QRect(from, to).normalized().adjusted(0, 0, 1, 1);
    setGeometry(bounds);
    // Painting uses the widget's own coordinates, so the ends are shifted: in that example to (0,
    // 0) and (100, 0).
    from_ -= bounds.topLeft();
    to_ -= bounds.topLeft();
    // Clicks on the line go to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void LineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawLine(from_, to_);
}
