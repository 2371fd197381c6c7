#pragma once

#include "fieldtools/choosefile.h"
#include "fieldtools/trenddata.h"

#include <QHash>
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
class QScatterSeries;
class QValueAxis;

// "趋势图": the illuminance of the last 1, 10 or 60 minutes, one line per station
// (the first MostStations of them) broken where readings are missing, with the
// lowest, highest and mean value; redrawn a few times a second while shown and
// not paused.
class TrendWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int MostStations = 16;

    TrendWindow(const TrendData& data, MessageBoxes& boxes, ChooseFile chooseFile,
                QWidget* parent = nullptr);

    // Draws the span ending now.
    void refresh();
    // The chart as a PNG, with a title that names the stations, the span and the date
    // drawn on it and written into the file's text fields.
    bool save(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The series a station is drawn with: a line for each stretch of two points or
    // more, and dots for the stretches of one point.
    struct StationSeries {
        QList<QLineSeries*> lines;
        QScatterSeries* dots = nullptr;
    };

    void saveAs();
    qint64 spanMs() const;
    StationSeries& seriesOf(int station, int index);
    QLineSeries* newLine(const QColor& colour);
    void showFigures(const QList<int>& stations, qint64 from, qint64 to);
    QString title() const;

    QComboBox* span_;
    QPushButton* pause_;
    QPushButton* saveButton_;
    QLabel* figures_;
    QChartView* view_;

    const TrendData& data_;
    MessageBoxes& boxes_;
    ChooseFile chooseFile_;
    QChart* chart_;
    QDateTimeAxis* time_;
    QValueAxis* value_;
    QHash<int, StationSeries> series_;
    QTimer redraw_;
};
