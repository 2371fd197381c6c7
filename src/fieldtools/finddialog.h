#pragma once

#include "master/modbusmaster.h"
#include "master/scanner.h"

#include <QDialog>
#include <memory>

class LineLoan;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
struct Context;

// "查找传感器": sweeps the window's port for sensors over the chosen baud rates and
// addresses. The line is the window's, borrowed for the sweep and given back when
// it ends; "使用" applies a found sensor as a user would: its baud rate picked in
// the baud list, its address in the address boxes.
class FindSensorDialog : public QDialog {
    Q_OBJECT
public:
    FindSensorDialog(Context& c, QWidget* parent = nullptr);
    ~FindSensorDialog() override;

    void startScan();
    void stopScan();
    // Applies the sensor of the selected row and closes the dialog.
    void useSelected();

    std::array<QCheckBox*, 4> bauds;
    QSpinBox* from;
    QSpinBox* to;
    QSpinBox* timeout;
    QSpinBox* retries;
    QProgressBar* progress;
    QLabel* status;
    QTableWidget* table;
    QPushButton* startButton;
    QPushButton* stopButton;
    QPushButton* useButton;
    QPushButton* closeButton;

protected:
    void reject() override;

private:
    ScanSettings settings() const;
    void showProgress(int baud, int station, int done, int total, int secondsLeft);
    void addRow(const FoundSensor& sensor);
    void finish(bool stopped);
    void updateButtons();

    Context& c_;
    ModbusMaster master_;
    Scanner scanner_;
    std::unique_ptr<LineLoan> loan_;
    QList<FoundSensor> found_;
};
