#include "fieldtools/fieldtools.h"

#include "fieldtools/finddialog.h"
#include "fieldtools/statusfigures.h"
#include "fieldtools/trendwindow.h"
#include "form/context.h"
#include "form/flowtap.h"
#include "form/messageboxes.h"
#include "text/numeric.h"
#include "version/version.h"

#include <QDateTime>
#include <QFileDialog>

namespace {

QString chooseWithDialog(QWidget* parent, const QString& title, const QString& suggested,
                         const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

} // namespace

FieldTools::FieldTools(Context& c, QWidget* window)
    : QObject(window), chooseFile(chooseWithDialog), c_(c), window_(window), health_(c.tap, c.comm)
{
    figures_ = new StatusFigures(health_, log_);
    connect(&c.tap, &FlowTap::blockHandled, this,
            [this](PendingKind pending, const ReadSent& sent, const ReplyEffects& effects) {
                if (pending == PendingRead && effects.verdict == ReadVerdict::Decoded)
                    record(sent, effects);
            });
    // Told once the reply's handler has ended, so no box opens inside it.
    connect(
        &log_, &ReadingLog::failed, this,
        [this](const QString& reason) {
            c_.boxes.show(QStringLiteral("无法写入记录文件：%1\n记录已停止。").arg(reason),
                          QStringLiteral("记录"), MessageBoxes::Icon::Warning);
        },
        Qt::QueuedConnection);
}

FieldTools::~FieldTools()
{
    delete trendWindow_;
}

void FieldTools::record(const ReadSent& sent, const ReplyEffects& effects)
{
    const QDateTime now = localNow();
    const Reading reading = readingOf(now, sent, effects);
    log_.append(reading);
    if (reading.lux)
        if (const auto lux = numeric::number(*reading.lux))
            trend_.add(now.toMSecsSinceEpoch(), *lux);
}

void FieldTools::startLog()
{
    const QString path = chooseFile(window_, QStringLiteral("开始记录"),
                                    defaultLogPath(QDateTime::currentDateTime()),
                                    QStringLiteral("CSV 文件 (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!log_.start(path, &error))
        c_.boxes.show(QStringLiteral("无法创建记录文件：%1").arg(error), QStringLiteral("记录"),
                      MessageBoxes::Icon::Warning);
}

void FieldTools::stopLog()
{
    log_.stop();
}

void FieldTools::findSensor()
{
    FindSensorDialog dialog(c_, window_);
    dialog.exec();
}

void FieldTools::showTrend()
{
    if (!trendWindow_) {
        trendWindow_ = new TrendWindow(
            trend_,
            [this](QWidget* parent, const QString& suggested) {
                return chooseFile(parent, QStringLiteral("保存趋势图"), suggested,
                                  QStringLiteral("PNG 图片 (*.png)"));
            },
            window_);
        trendWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    trendWindow_->show();
    trendWindow_->raise();
    trendWindow_->activateWindow();
}

void FieldTools::about()
{
    c_.boxes.show(QStringLiteral("QH74T20光照度传感器通用工具软件 %1\n\n"
                                 "设置与监视 QH74T20 光照度传感器（Modbus RTU）。\n"
                                 "查找传感器、链路统计、读数记录与趋势图。")
                      .arg(QStringLiteral(QH74T20_VERSION)),
                  QStringLiteral("关于"));
}
