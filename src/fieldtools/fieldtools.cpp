/*
 * Ties the measuring window to its side tools. Readings decoded from the window's own traffic and
 * those of the bus watch both end in record(), which logs them and feeds the trend, while requests
 * without a reading break the trend line. Traffic from both sources is counted in health_. The
 * finder, bus watch, trend and About windows are made on first use, kept for the next time and
 * deleted in the destructor.
 */
#include "fieldtools/fieldtools.h"

#include "fieldtools/aboutdialog.h"
#include "fieldtools/busmonitor.h"
#include "fieldtools/finddialog.h"
#include "fieldtools/networkportsdialog.h"
#include "fieldtools/statusfigures.h"
#include "fieldtools/trendwindow.h"
#include "form/flowtap.h"
#include "form/messageboxes.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>

namespace {

// Qt's own dialog rather than the desktop's, so that it speaks Chinese wherever the
// tool runs, sized so that names, sizes and dates are read whole.
QString chooseWithDialog(QWidget* parent, const QString& title, const QString& suggested,
                         const QString& filter)
{
    QFileDialog dialog(parent, title, suggested, filter);
    dialog.setObjectName("fileDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(800, 480);
    // The file list can be found by name only in Qt's own dialog, which the option above asks for;
    // if it is not there, the default column widths stay.
    if (auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        files->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        // The name column takes the width that is left, while the other columns fit their
        // contents.
        files->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string for an empty list, which callers treat like a cancelled
    // dialog.
    return dialog.selectedFiles().value(0);
}

} // namespace

FieldTools::FieldTools(FlowTap& tap, SerialComm& comm, MessageBoxes& boxes, LineLender lender,
                       QWidget* window)
    : QObject(window), chooseFile(chooseWithDialog), boxes_(boxes), lender_(std::move(lender)),
      window_(window), health_(tap, comm)
{
    figures_ = new StatusFigures(health_, log_);
    connect(&tap, &FlowTap::blockHandled, this,
            [this](PendingKind pending, const ReadSent& sent, const QByteArray&,
                   const ReplyEffects& effects) {
                // Other kinds of request, and replies that could not be decoded, carry no
                // registers worth recording.
                if (pending == PendingRead && effects.verdict == ReadVerdict::Decoded) {
                    record(makeReading(scale_, sent.station, sent.start, effects.registers));
                }
            });
    // No line is drawn through a reading that never came.
    connect(&health_, &LinkHealth::settled, this, [this](const ReadSent& sent, bool decoded) {
        if (!decoded)
            trend_.breakLine(sent.station);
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
    // These windows are children of window_, not of this object, yet they were handed trend_ or
    // callbacks that capture this, so they must go before the members do. If window_ has already
    // deleted one, its QPointer is null and the delete does nothing.
    delete trendWindow_;
    delete busMonitor_;
    delete finder_;
    delete about_;
}

void FieldTools::record(const Reading& reading)
{
    // The log gets each reading, even one the trend cannot use because it starts at another
    // register or has no lux.
    log_.append(reading);
    if (reading.start != 0)
        return; // no illuminance in it
    const qint64 msecs = reading.time.toMSecsSinceEpoch();
    if (reading.lux) {
        trend_.add(reading.station, msecs, reading.lux->value(), reading.lux->decimals);
    } else {
        // Without a scale there is no value to plot, so the trend is told only the time at which
        // such a reading came.
        trend_.noteUnscaled(msecs);
    }
}

void FieldTools::startLog()
{
    const QString path = chooseFile(window_, QStringLiteral("开始记录"),
                                    defaultLogPath(QDateTime::currentDateTime()),
                                    QStringLiteral("CSV 文件 (*.csv)"));
    // Cancelling leaves a log that is already running untouched.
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
    finder()->exec();
}

FindSensorDialog* FieldTools::finder()
{
    if (!finder_) {
        finder_ = new FindSensorDialog(lender_, window_);
        connect(finder_, &FindSensorDialog::chosen, this, &FieldTools::sensorChosen);
    }
    return finder_;
}

BusMonitor* FieldTools::busMonitor()
{
    if (!busMonitor_) {
        busMonitor_ = new BusMonitor(
            lender_, boxes_,
            [this] {
                QList<int> stations;
                // Looked up each time the list is asked for, and without creating the finder: if
                // it was never opened, the list is empty.
                if (finder_)
                    for (const FoundSensor& s : finder_->found())
                        stations << s.station;
                return stations;
            },
            window_);
        // While the bus is watched, its readings are logged and charted as the window's are.
        connect(busMonitor_, &BusMonitor::reading, this, &FieldTools::record);
        connect(busMonitor_, &BusMonitor::missed, this,
                [this](int station) { trend_.breakLine(station); });
        connect(busMonitor_, &BusMonitor::identified, this, &FieldTools::identified);
        // Borrowed traffic goes into the same link figures as the window's own, so they keep
        // counting during a watch.
        connect(busMonitor_, &BusMonitor::exchanged, &health_, &LinkHealth::countExchange);
        connect(busMonitor_, &BusMonitor::lateReply, &health_, &LinkHealth::countLate);
    }
    return busMonitor_;
}

void FieldTools::showBusMonitor()
{
    busMonitor()->show();
    // show() alone does nothing for a window that is already open behind others, so it is also
    // raised and activated.
    busMonitor_->raise();
    busMonitor_->activateWindow();
}

void FieldTools::showTrend()
{
    if (!trendWindow_) {
        // The lambda reads chooseFile at the time of the call, so a chooser that is replaced after
        // this window was made still takes effect.
        trendWindow_ = new TrendWindow(
            trend_, boxes_,
            [this](QWidget* parent, const QString& title, const QString& suggested,
                   const QString& filter) { return chooseFile(parent, title, suggested, filter); },
            window_);
        // Closing only hides the window, so the next showTrend() finds the same one.
        trendWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    trendWindow_->show();
    trendWindow_->raise();
    trendWindow_->activateWindow();
}

void FieldTools::networkPorts()
{
    NetworkPortsDialog dialog(boxes_, window_);
    dialog.exec();
}

void FieldTools::about()
{
    if (!about_)
        about_ = new AboutDialog(window_);
    about_->show();
    about_->raise();
    about_->activateWindow();
}
