#pragma once

#include "handlers/lineloan.h"
#include "master/modbusmaster.h"
#include "master/scanner.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;

// "查找传感器": sweeps the window's port for sensors over the chosen baud rates and
// addresses. The line is the window's, borrowed for the sweep and given back when
// it ends, polling included; "使用" hands the sensor of the selected row back as
// chosen. The dialog keeps its settings and its last results while the window runs.
class FindSensorDialog : public QDialog {
    Q_OBJECT
public:
    explicit FindSensorDialog(LineLender lender, QWidget* parent = nullptr);
    ~FindSensorDialog() override;

    void startScan();
    void stopScan();
    // Hands back the sensor of the selected row and closes the dialog.
    void useSelected();
    // What the last sweep found.
    const QList<FoundSensor>& found() const { return found_; }

signals:
    void chosen(int station, int baud);

protected:
    void reject() override;

private:
    ScanSettings settings() const;
    // What the sweep will cost as set now, the automatic timeouts and whether polling
    // pauses for it; or why it cannot start.
    void showPlan();
    std::optional<QString> refusal(const ScanSettings& s) const;
    void showProgress(int baud, int station, int done, int total, int secondsLeft);
    void addRow(const FoundSensor& sensor);
    void finish(bool stopped);
    void updateButtons();

    QList<QCheckBox*> bauds_; // one for each of SensorBauds
    QSpinBox* from_;
    QSpinBox* to_;
    QSpinBox* timeout_;
    QLabel* autoTimeout_;
    QSpinBox* retries_;
    QProgressBar* progress_;
    QLabel* status_;
    QTableWidget* table_;
    QPushButton* startButton_;
    QPushButton* stopButton_;
    QPushButton* useButton_;
    QPushButton* closeButton_;

    LineLender lender_;
    ModbusMaster master_;
    Scanner scanner_;
    std::unique_ptr<LineLoan> loan_;
    QList<FoundSensor> found_;
    bool portFailed_ = false;
};
