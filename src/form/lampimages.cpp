/*
 * Renders the lamp and the window icon into pixmaps of fixed size. Both start out transparent, so
 * whatever lies behind shows around the drawn shapes.
 */
#include "lampimages.h"

#include <QPainter>
#include <QRadialGradient>
#include <QtMath>

QPixmap lampPixmap(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QRadialGradient shine(QPointF(6, 6), 8);
    shine.setColorAt(0, colour.lighter(170));
    shine.setColorAt(1, colour.darker(130));
    painter.setBrush(shine);
    painter.setPen(QPen(colour.darker(200), 1));
    painter.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    return pixmap;
}

QIcon appIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF sun(16, 13);
    painter.setPen(QPen(QColor(230, 150, 0), 2, Qt::SolidLine, Qt::RoundCap));
    // Eight rays 45 degrees apart run from 8 to 12 pixels off the centre, clear of the disc of
    // radius 6. As y grows downwards, ray 2 goes from (16, 21) to (16, 25), and the base painted
    // last covers its tip.
    for (int ray = 0; ray < 8; ++ray) {
        const qreal angle = ray * M_PI / 4;
        const QPointF dir(qCos(angle), qSin(angle));
        painter.drawLine(sun + dir * 8, sun + dir * 12);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 200, 0));
    painter.drawEllipse(sun, 6, 6);
    painter.setBrush(QColor(70, 90, 120));
    painter.drawRoundedRect(QRectF(6, 24, 20, 7), 2, 2);
    return QIcon(pixmap);
}
