#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// Places are given in twips, 15 to the pixel.
constexpr int px(int twips)
{
    return (twips * 2 + 15) / 30; // rounded to the nearest pixel
}

inline QRect twips(int left, int top, int width, int height)
{
    return QRect(px(left), px(top), px(width), px(height));
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QRect& place, const QString& text);
QLineEdit* makeBox(QWidget* parent, const QString& name, const QRect& place, const QString& text,
                   bool centred = true);
QPushButton* makeButton(QWidget* parent, const QString& name, const QRect& place,
                        const QString& text);
void setTextColour(QWidget* widget, const QColor& colour);

// A straight line between two points of its parent, as the form's dividers are drawn.
class LineWidget : public QWidget {
public:
    LineWidget(QWidget* parent, const QString& name, QPoint from, QPoint to);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint from_;
    QPoint to_;
};
