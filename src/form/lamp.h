#pragma once

#include <QColor>
#include <QWidget>

// One lamp of the status lamp: a round light drawn on a 16 x 16 grid stretched to
// the control's size. Drawn, not a picture, so it stays sharp at any scale.
class LampImage : public QWidget {
public:
    LampImage(QWidget* parent, const QColor& colour);
    QColor colour() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

// Paints the lamp of that colour into rect.
void paintLamp(QPainter& painter, const QRectF& rect, const QColor& colour);
