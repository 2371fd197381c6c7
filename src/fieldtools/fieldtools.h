#pragma once

#include "fieldtools/choosefile.h"
#include "fieldtools/linkhealth.h"
#include "fieldtools/readinglog.h"
#include "fieldtools/trenddata.h"
#include "fieldtools/trendwindow.h"
#include "handlers/lineloan.h"
#include "sensor/illuminance.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

class BusMonitor;
class FindSensorDialog;
class FlowTap;
class MessageBoxes;
class SerialComm;
class StatusFigures;

// The tools around the window: the sensor finder, the link's figures, the
// reading log and the trend. They listen to the window's flow or borrow its
// line, and hand back what the user chose; none of them writes the window's boxes.
class FieldTools : public QObject {
    Q_OBJECT
public:
    FieldTools(FlowTap& tap, SerialComm& comm, MessageBoxes& boxes, LineLender lender,
               QWidget* window);
    ~FieldTools() override;

    // "开始记录…": asks for a file, then logs every decoded reading into it.
    void startLog();
    // "停止记录".
    void stopLog();
    // "查找传感器…": the sweep dialog, modal.
    void findSensor();
    // The sweep dialog over the window, made on first use and kept with its settings
    // and results; its choice is handed on as sensorChosen.
    FindSensorDialog* finder();
    // "总线监视…": the bus watch, made on first use, not modal.
    void showBusMonitor();
    BusMonitor* busMonitor();
    // "趋势图…": the trend window, made on first use, not modal.
    void showTrend();
    // "关于…": the About box, not modal.
    void about();
    // "网络串口…": the COM entries mapped to network ports, modal.
    void networkPorts();

    LinkHealth& health() { return health_; }
    ReadingLog& log() { return log_; }
    const TrendData& trend() const { return trend_; }
    TrendWindow* trendWindow() const { return trendWindow_; }
    StatusFigures* figures() const { return figures_; }

    ChooseFile chooseFile;

signals:
    // "使用" in the finder: the sensor at station answers at baud.
    void sensorChosen(int station, int baud);
    // The bus watch saw a hand cover the sensor at station.
    void identified(int station);

private:
    // A reading logged, and charted when its lux is known.
    void record(const Reading& reading);

    MessageBoxes& boxes_;
    LineLender lender_;
    QWidget* window_;
    LinkHealth health_;
    LuxScale scale_;
    ReadingLog log_;
    TrendData trend_;
    StatusFigures* figures_;
    QPointer<TrendWindow> trendWindow_;
    QPointer<FindSensorDialog> finder_;
    QPointer<BusMonitor> busMonitor_;
    QPointer<QDialog> about_;
};
