#pragma once

#include "handlers/lineloan.h"
#include "judge/sitejudge.h"
#include "master/busscheduler.h"
#include "master/modbusmaster.h"
#include "sensor/cover.h"

#include <QDateTime>
#include <QHash>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

class MessageBoxes;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

// "总线监视": many stations of the window's line watched at once, their illuminance
// in a table, one row a station. The line is borrowed as the finder borrows it, and
// given back when the watch stops. A sensor covered by a hand stands out in its row
// and is named, so that a technician walking the site learns which sensor is which.
class BusMonitor : public QWidget {
    Q_OBJECT
public:
    // The stations of the finder's last sweep, for "从查找结果添加".
    using FoundStations = std::function<QList<int>()>;

    BusMonitor(LineLender lender, MessageBoxes& boxes, FoundStations found,
               QWidget* parent = nullptr);
    ~BusMonitor() override;

    // "开始": a malformed station list is said and nothing is sent.
    void start();
    // "停止": the line goes back once the request on it has ended.
    void stop();
    bool isRunning() const { return bus_.isRunning(); }

signals:
    void reading(const Reading& reading);
    // A station was asked and brought no reading.
    void missed(int station);
    // A hand covers the sensor at station.
    void identified(int station);
    // Each request on the window's line, each frame by how it ended, and each reply that
    // came late: the line's traffic while it is borrowed.
    void exchanged(const QList<ReplyClass>& sent, double ms);
    void lateReply();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void addFound();
    void showReading(const Reading& r, double ms);
    void showMissed(int station);
    // The station's state, named as the page and the command line name it.
    void showState(int station, int row);
    void showCovered(int row, bool covered);
    // The illuminance of a station that no longer answers: its last value, greyed, with
    // its age.
    void showStale(int row);
    void finished();
    void updateButtons();
    void setCell(int row, int column, const QString& text);

    QLineEdit* stations_;
    QPushButton* addFound_;
    QSpinBox* period_;
    QPushButton* startButton_;
    QPushButton* stopButton_;
    QLabel* status_;
    QTableWidget* table_;

    LineLender lender_;
    MessageBoxes& boxes_;
    FoundStations found_;
    ModbusMaster master_;
    BusScheduler bus_;
    // Whether each station's readings can be believed (frozen, saturated), for the state
    // column, by the watch's own defaults.
    SiteJudge judge_;
    std::unique_ptr<LineLoan> loan_;
    CoverWatch cover_;
    QHash<int, int> rowOf_; // station to table row
    struct Last {
        QString lux;
        QDateTime at;
        bool stale = false;
    };
    QHash<int, Last> last_; // by row
    QTimer ages_;           // redraws the ages of stale values
    QString failure_;
    QString usingText_; // what the status says while the watch has the line
};

// A list of stations written as briefly as the syntax allows: 1,2,3,7 as "1-3,7".
QString stationListText(QList<int> stations);
