#pragma once

#include <QString>
#include <functional>

class QWidget;

// Asks where to save a file; empty when the user cancels. The file dialog by
// default; tests put their own.
using ChooseFile = std::function<QString(QWidget* parent, const QString& title,
                                         const QString& suggested, const QString& filter)>;
