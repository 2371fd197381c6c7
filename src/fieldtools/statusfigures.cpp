/*
 * Shows the link's counters and the state of the log as a row of labels. It keeps no figures
 * itself: a changed() signal from either source only starts a timer, and when that runs out
 * redraw() reads the current values from both and rewrites the texts. Both sources are held by
 * reference and must outlive the widget's last redraw.
 */
#include "fieldtools/statusfigures.h"

#include "fieldtools/linkhealth.h"
#include "fieldtools/readinglog.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QLabel* figure(QWidget* parent, const QString& name, const QString& tip)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setToolTip(tip);
    return label;
}

// One decimal, as 12.34 gives "12.3"; a time not yet measured shows as "-".
QString ms(const std::optional<double>& value)
{
    return value ? QString::number(*value, 'f', 1) : QStringLiteral("-");
}

} // namespace

StatusFigures::StatusFigures(LinkHealth& health, const ReadingLog& log, QWidget* parent)
    : QWidget(parent), health_(health), log_(log)
{
    sent_ = figure(this, "linkSent",
                   QStringLiteral("自打开此串口以来写到串口的读取请求数（单次与循环）；"
                                  "右键菜单“清零”可从头计数"));
    decoded_ = figure(this, "linkDecoded",
                      QStringLiteral("完整解码的应答数；迟到：在更新的请求发出之后才到的应答"));
    // The tooltip is left empty here because it carries counts; redraw() fills it in.
    rejected_ = figure(this, "linkRejected", QString());
    noReply_ = figure(
        this, "linkNoReply",
        QStringLiteral("%1 毫秒之内没有收到任何字节的请求数").arg(LinkHealth::NoReplyAfterMs));
    responseTime_ = figure(this, "linkResponseTime",
                           QStringLiteral("从写出请求到解码应答的时间（毫秒）：最近一次 / 平均 / "
                                          "95% 的应答不超过的时间"));
    logging_ = figure(this, "logStatus", QStringLiteral("读数记录文件及已写入的行数"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    for (QLabel* l : {sent_, decoded_, rejected_, noReply_, responseTime_, logging_})
        layout->addWidget(l);
    auto* clear = new QAction(QStringLiteral("清零"), this);
    clear->setObjectName("linkClear");
    // Clearing emits changed(), so the zeros reach the labels by the same delayed path as other
    // changes. The log and its line count are not touched.
    connect(clear, &QAction::triggered, &health, &LinkHealth::clear);
    addAction(clear);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // A change is drawn a quarter second later, with whatever else changed by then;
    // an idle bar costs no wake-ups.
    pace_.setSingleShot(true);
    pace_.setInterval(250);
    connect(&pace_, &QTimer::timeout, this, &StatusFigures::redraw);
    // A running timer is not restarted, or a steady stream of changes would put the redraw off for
    // as long as it lasted. Changes at 0, 100 and 240 ms are all drawn at about 250 ms.
    auto changed = [this] {
        if (!pace_.isActive())
            pace_.start();
    };
    connect(&health, &LinkHealth::changed, this, changed);
    connect(&log, &ReadingLog::changed, this, changed);
    // Fills the labels at once, as they would stay blank until the first change.
    redraw();
}

void StatusFigures::redraw()
{
    const LinkFigures& f = health_.figures();
    sent_->setText(QStringLiteral("发送 %1").arg(f.sent));
    // The late count takes up room only once it is above zero.
    decoded_->setText(f.late ? QStringLiteral("解码 %1（迟到 %2）").arg(f.replies).arg(f.late)
                             : QStringLiteral("解码 %1").arg(f.replies));
    rejected_->setText(QStringLiteral("拒收 %1").arg(f.rejected()));
    // Breaks the rejected total down by kind, each name from windowText() followed by its count,
    // so both are renewed together.
    rejected_->setToolTip(QStringLiteral("被拒收的应答：%1 %2，%3 %4，%5 %6，%7 %8")
                              .arg(windowText(ReplyClass::BadCrc))
                              .arg(f.badCrc)
                              .arg(windowText(ReplyClass::Foreign))
                              .arg(f.foreign)
                              .arg(windowText(ReplyClass::TooShort))
                              .arg(f.tooShort)
                              .arg(windowText(ReplyClass::Exception))
                              .arg(f.exception));
    noReply_->setText(QStringLiteral("无应答 %1").arg(f.noReply));
    responseTime_->setText(
        QStringLiteral("响应 %1/%2/%3 ms").arg(ms(f.lastMs), ms(f.meanMs), ms(f.p95Ms)));
    logging_->setText(log_.isRunning() ? QStringLiteral("记录中：%1（%2 行）")
                                             .arg(QFileInfo(log_.path()).fileName())
                                             .arg(log_.lines())
                                       : QStringLiteral("未记录"));
}
