#pragma once

#include <QString>

class QWidget;

// The application's title, carried by every message box that has no title of its own.
inline const QString AppTitle = QStringLiteral("QH74T20光照度传感器通用工具软件");

// Modal message boxes with one OK button. Tests put a recorder in place so no
// modal loop ever blocks them.
class MessageBoxes {
public:
    enum class Icon { None, Warning };

    virtual ~MessageBoxes() = default;
    // Returns once the user has closed the box.
    virtual void show(const QString& text, const QString& title = QString(),
                      Icon icon = Icon::None) = 0;
    // True while a box is open; its modal loop still delivers timer ticks.
    virtual bool isOpen() const = 0;
};

class QtMessageBoxes : public MessageBoxes {
public:
    explicit QtMessageBoxes(QWidget* parent) : parent_(parent) {}
    void show(const QString& text, const QString& title, Icon icon) override;
    bool isOpen() const override { return open_ > 0; }

private:
    QWidget* parent_;
    int open_ = 0;
};
