#pragma once

#include <QComboBox>

// An editable combo box whose selection action runs only when an entry is
// picked from its list. QComboBox also reports "activated" when the user types
// an entry's text and presses Enter; typing must run nothing here. The wheel
// picks only in a box that has the keyboard focus: passing over the baud box
// must not reopen the port.
class PickComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit PickComboBox(QWidget* parent = nullptr);
    void showPopup() override;

signals:
    void picked(int index);
    void popupAboutToShow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    bool enterTyped_ = false;
};
