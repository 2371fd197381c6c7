#pragma once

#include <QDialog>

class MessageBoxes;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

// "网络串口…": the COM entries that stand for buses on the network, as a virtual COM
// driver maps them: COMn to tcp://HOST:PORT (a serial server), modbus-tcp://HOST[:PORT]
// (a Modbus TCP gateway) or listen://[ADDR:]PORT (a DTU that dials in). Mappings are
// added and removed here and kept in the settings; the port list then offers them as
// any COM port, and the command line takes them too.
class NetworkPortsDialog : public QDialog {
    Q_OBJECT
public:
    NetworkPortsDialog(MessageBoxes& boxes, QWidget* parent = nullptr);

private:
    void refresh();
    void add();
    void remove();

    MessageBoxes& boxes_;
    QTableWidget* table_;
    QComboBox* entry_;
    QLineEdit* address_;
    QCheckBox* echo_;
    QPushButton* add_;
    QPushButton* remove_;
};
