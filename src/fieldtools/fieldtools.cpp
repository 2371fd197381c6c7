#include "fieldtools/fieldtools.h"

#include "fieldtools/finddialog.h"
#include "fieldtools/statusfigures.h"
#include "fieldtools/trendwindow.h"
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

FieldTools::FieldTools(FlowTap& tap, SerialComm& comm, MessageBoxes& boxes, LineLender lender,
                       QWidget* window)
    : QObject(window), chooseFile(chooseWithDialog), boxes_(boxes), lender_(std::move(lender)),
      window_(window), health_(tap, comm)
{
    figures_ = new StatusFigures(health_, log_);
    connect(&tap, &FlowTap::blockHandled, this,
            [this](PendingKind pending, const ReadSent& sent, const ReplyEffects& effects) {
                if (pending == PendingRead && effects.verdict == ReadVerdict::Decoded)
                    record(sent, effects);
            });
    // Told once the reply's handler has ended, so no box opens inside it.
    connect(
        &log_, &ReadingLog::failed, this,
        [this](const QString& reason) {
            boxes_.show(QStringLiteral("无法写入记录文件：%1\n记录已停止。").arg(reason),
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
    Reading reading{now, sent.station, sent.start, effects.registers, std::nullopt};
    for (const auto& write : effects.values)
        if (write.box == 0)
            reading.lux = write.text; // as the window shows it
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
        boxes_.show(QStringLiteral("无法创建记录文件：%1").arg(error), QStringLiteral("记录"),
                    MessageBoxes::Icon::Warning);
}

void FieldTools::stopLog()
{
    log_.stop();
}

void FieldTools::findSensor()
{
    std::unique_ptr<FindSensorDialog> dialog(makeFinder());
    dialog->exec();
}

FindSensorDialog* FieldTools::makeFinder()
{
    auto* dialog = new FindSensorDialog(lender_, window_);
    connect(dialog, &FindSensorDialog::chosen, this, &FieldTools::sensorChosen);
    return dialog;
}

void FieldTools::showTrend()
{
    if (!trendWindow_) {
        trendWindow_ = new TrendWindow(
            trend_, boxes_,
            [this](QWidget* parent, const QString& title, const QString& suggested,
                   const QString& filter) { return chooseFile(parent, title, suggested, filter); },
            window_);
        trendWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    trendWindow_->show();
    trendWindow_->raise();
    trendWindow_->activateWindow();
}

void FieldTools::about()
{
    boxes_.show(QStringLiteral("QH74T20光照度传感器通用工具软件 %1\n\n"
                               "设置与监视 QH74T20 光照度传感器（Modbus RTU）。\n"
                               "查找传感器、链路统计、读数记录与趋势图。")
                    .arg(QStringLiteral(QH74T20_VERSION)),
                QStringLiteral("关于"));
}
