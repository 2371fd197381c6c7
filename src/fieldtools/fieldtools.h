#pragma once

#include "fieldtools/linkhealth.h"
#include "fieldtools/readinglog.h"
#include "fieldtools/trenddata.h"
#include "fieldtools/trendwindow.h"

#include <QObject>
#include <QPointer>
#include <functional>

class StatusFigures;

struct Context;

// The tools around the window: the sensor finder, the link's figures, the
// reading log and the trend. They listen to the window's flow or borrow its
// line; none of them changes what the window's controls do.
class FieldTools : public QObject {
    Q_OBJECT
public:
    // Asks where to save a file; empty when the user cancels.
    using ChooseFile = std::function<QString(QWidget* parent, const QString& title,
                                             const QString& suggested, const QString& filter)>;

    FieldTools(Context& c, QWidget* window);
    ~FieldTools() override;

    // "开始记录…": asks for a file, then logs every decoded reading into it.
    void startLog();
    // "停止记录".
    void stopLog();
    // "查找传感器…": the sweep dialog, modal.
    void findSensor();
    // "趋势图…": the trend window, made on first use, not modal.
    void showTrend();
    // "关于…".
    void about();

    LinkHealth& health() { return health_; }
    ReadingLog& log() { return log_; }
    const TrendData& trend() const { return trend_; }
    TrendWindow* trendWindow() const { return trendWindow_; }
    StatusFigures* figures() const { return figures_; }

    // The file dialog by default; tests put their own.
    ChooseFile chooseFile;

private:
    void record(const ReadSent& sent, const ReplyEffects& effects);

    Context& c_;
    QWidget* window_;
    LinkHealth health_;
    ReadingLog log_;
    TrendData trend_;
    StatusFigures* figures_;
    QPointer<TrendWindow> trendWindow_;
};
