#pragma once

#include "fieldtools/trenddata.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;

// "趋势图": the illuminance of the last 1, 10 or 60 minutes, with its lowest,
// highest and mean value, redrawn a few times a second unless paused.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    // Asks for a file to save the chart in; empty when the user cancels.
    using ChooseFile = std::function<QString(QWidget* parent, const QString& suggested)>;

    TrendWindow(const TrendData& data, ChooseFile chooseFile, QWidget* parent = nullptr);

    // Draws the span ending now; the window does so by itself while shown and not paused.
    void refresh();
    bool save(const QString& path);

    QComboBox* span;
    QPushButton* pause;
    QPushButton* saveButton;
    QLabel* figures;
    QChartView* view;
    QLineSeries* series;

private:
    void saveAs();
    qint64 spanMs() const;

    const TrendData& data_;
    ChooseFile chooseFile_;
    QChart* chart_;
    QDateTimeAxis* time_;
    QValueAxis* value_;
    QTimer redraw_;
};
