/*
 * Draws a round, shining lamp. The widget's paint event passes its rectangle and colour to a free
 * function that can paint on other surfaces too.
 */
#include "form/lamp.h"

#include <QPainter>
#include <QRadialGradient>

LampImage::LampImage(QWidget* parent, const QColor& colour) : QWidget(parent), colour_(colour)
{
    // Opaque in the lamp box's grey, so the lamp in front hides the ones behind it.
    setAutoFillBackground(true);
}

void LampImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintLamp(painter, rect(), colour_);
}

void paintLamp(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.topLeft());
    // One unit is now a sixteenth of the rect: in a 32-pixel lamp, 13 units span 26 pixels.
    painter.scale(rect.width() / 16.0, rect.height() / 16.0);
    QRadialGradient shine(QPointF(6, 6), 8);
    shine.setColorAt(0, colour.lighter(170));
    shine.setColorAt(1, colour.darker(130));
    painter.setBrush(shine);
    QPen rim(colour.darker(200), 1);
    // The rim's width scales with the grid.
    rim.setCosmetic(false);
    painter.setPen(rim);
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    painter.restore();
}
