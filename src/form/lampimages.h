#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// A 16 x 16 round lamp of the given colour.
QPixmap lampPixmap(const QColor& colour);

// The window's 32 x 32 icon: a small sun over a sensor dome.
QIcon appIcon();
