#pragma once

#include <QComboBox>

// An editable combo box whose selection action runs only when an entry is
// picked from its list. QComboBox also reports "activated" when the user types
// an entry's text and presses Enter; typing must run nothing here.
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

private:
    bool enterTyped_ = false;
};
