#pragma once

#include <QString>
#include <array>

class LampImage;
class PickComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QWidget;

// The maker's page: shown with its closing slash, opened without it.
inline const QString MakerUrl = QStringLiteral("https://www.orventa.example");

// Every control of the main window, by the name the handlers know it by. Each
// widget carries that name as its object name ("txtValue(9)", "cmdSet(7)").
// Places and sizes come from twips at 15 twips a pixel.
class Form {
public:
    enum class Lamp { Green, Yellow, Red };

    // Builds the controls into window, with their default texts and the green lamp in front.
    explicit Form(QWidget* window);

    void showLamp(Lamp lamp);
    Lamp frontLamp() const { return front_; }

    QWidget* window;

    QGroupBox* Frame10;
    QLineEdit* txtStationID;
    QLineEdit* txtFunID;
    QLineEdit* txtStartID;
    QLineEdit* txtDataLength;

    QGroupBox* Frame12;
    std::array<QLineEdit*, 2> txtSetID;
    QPushButton* cmdChangeID;
    QPushButton* cmdReadAdd;

    QGroupBox* Frame5;
    PickComboBox* Combo1;
    PickComboBox* Combo2;
    PickComboBox* Combo3;
    PickComboBox* Combo4;
    PickComboBox* Combo5;
    QWidget* Picture2;
    LampImage* imgConnected;
    LampImage* ImgYellow;
    LampImage* imgNotConnected;
    QPushButton* cmdCom;
    QPushButton* Command1;
    QPlainTextEdit* txtCommand;
    QPlainTextEdit* txtState;
    QLabel* lblErrCounter;
    QLabel* lblCounter;

    QGroupBox* Frame3;
    std::array<QLineEdit*, 10> txtValue;
    std::array<QPushButton*, 8> cmdSet;
    QLineEdit* txtTimerSet;
    QPushButton* comDoOnce;
    QPushButton* cmdOneM;
    QPushButton* cmdStopOnce;
    QTimer* Timer2;

    QLabel* lblurl;

private:
    Lamp front_ = Lamp::Green;

    void buildModbusFrame();
    void buildAddressFrame();
    void buildPortFrame();
    void buildParameterFrame();
    void buildBottom();
    void setFocusOrder();
};
