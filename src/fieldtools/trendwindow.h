#pragma once

#include "fieldtools/choosefile.h"
#include "fieldtools/trenddata.h"

#include <QTimer>
#include <QWidget>

class MessageBoxes;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

// "趋势图": the illuminance of the last 1, 10 or 60 minutes, with its lowest,
// highest and mean value, redrawn a few times a second while shown and not paused.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    TrendWindow(const TrendData& data, MessageBoxes& boxes, ChooseFile chooseFile,
                QWidget* parent = nullptr);

    // Draws the span ending now.
    void refresh();
    bool save(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void saveAs();

    QComboBox* span_;
    QPushButton* pause_;
    QPushButton* saveButton_;
    QLabel* figures_;
    QChartView* view_;
    QLineSeries* series_;

    qint64 spanMs() const;

    const TrendData& data_;
    MessageBoxes& boxes_;
    ChooseFile chooseFile_;
    QChart* chart_;
    QDateTimeAxis* time_;
    QValueAxis* value_;
    QTimer redraw_;
};
