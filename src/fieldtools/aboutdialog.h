#pragma once

#include <QDialog>

// "关于": the tool's icon, name and version, what it does, the copyright line, the
// maker's page as a link, and Qt's own About box.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent = nullptr);
};
