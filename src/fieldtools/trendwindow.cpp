#include "fieldtools/trendwindow.h"

#include "form/messageboxes.h"
#include "text/numeric.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

QString figure(double value)
{
    return numeric::decimalText(std::round(value * 10000) / 10000);
}

} // namespace

TrendWindow::TrendWindow(const TrendData& data, MessageBoxes& boxes, ChooseFile chooseFile,
                         QWidget* parent)
    : QWidget(parent, Qt::Window), data_(data), boxes_(boxes), chooseFile_(std::move(chooseFile))
{
    setObjectName("trendWindow");
    setWindowTitle(QStringLiteral("趋势图"));
    resize(720, 420);

    auto* spanLabel = new QLabel(QStringLiteral("时间跨度"), this);
    span_ = new QComboBox(this);
    span_->addItems(
        {QStringLiteral("1 分钟"), QStringLiteral("10 分钟"), QStringLiteral("60 分钟")});
    span_->setCurrentIndex(1);
    span_->setAccessibleName(spanLabel->text());
    spanLabel->setBuddy(span_);
    pause_ = new QPushButton(QStringLiteral("暂停"), this);
    pause_->setObjectName("trendPause");
    pause_->setCheckable(true);
    saveButton_ = new QPushButton(QStringLiteral("保存PNG…"), this);
    figures_ = new QLabel(this);
    figures_->setObjectName("trendFigures");

    series_ = new QLineSeries;
    series_->setName(QStringLiteral("光照度"));
    chart_ = new QChart;
    chart_->addSeries(series_);
    chart_->legend()->hide();
    time_ = new QDateTimeAxis;
    time_->setFormat(QStringLiteral("HH:mm:ss"));
    time_->setTitleText(QStringLiteral("时间"));
    value_ = new QValueAxis;
    value_->setTitleText(QStringLiteral("光照度 (lux)"));
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(value_, Qt::AlignLeft);
    series_->attachAxis(time_);
    series_->attachAxis(value_);
    view_ = new QChartView(chart_, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->setAccessibleName(windowTitle());

    auto* controls = new QHBoxLayout;
    controls->addWidget(spanLabel);
    controls->addWidget(span_);
    controls->addWidget(pause_);
    controls->addWidget(saveButton_);
    controls->addStretch();
    controls->addWidget(figures_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(view_, 1);

    connect(span_, &QComboBox::currentIndexChanged, this, &TrendWindow::refresh);
    connect(pause_, &QPushButton::toggled, this, [this](bool paused) {
        pause_->setText(paused ? QStringLiteral("继续") : QStringLiteral("暂停"));
        if (!paused)
            refresh();
    });
    connect(saveButton_, &QPushButton::clicked, this, &TrendWindow::saveAs);
    redraw_.setInterval(250);
    connect(&redraw_, &QTimer::timeout, this, [this] {
        if (!pause_->isChecked())
            refresh();
    });
    refresh();
}

// A hidden chart costs nothing: it is redrawn only while it can be seen.
void TrendWindow::showEvent(QShowEvent* event)
{
    redraw_.start();
    refresh();
    QWidget::showEvent(event);
}

void TrendWindow::hideEvent(QHideEvent* event)
{
    redraw_.stop();
    QWidget::hideEvent(event);
}

qint64 TrendWindow::spanMs() const
{
    static const qint64 minutes[] = {1, 10, 60};
    return minutes[std::max(0, span_->currentIndex())] * 60'000;
}

void TrendWindow::refresh()
{
    const qint64 to = QDateTime::currentMSecsSinceEpoch();
    const qint64 from = to - spanMs();
    // About one low and one high point a pixel column.
    series_->replace(data_.decimated(from, to, std::max(100, int(view_->width()))));
    time_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    const auto s = data_.stats(from, to);
    if (!s) {
        value_->setRange(0, 1);
        figures_->setText(QStringLiteral("无数据"));
    } else {
        const double pad = std::max(1.0, (s->max - s->min) * 0.05);
        value_->setRange(std::max(0.0, s->min - pad), s->max + pad);
        value_->applyNiceNumbers();
        figures_->setText(QStringLiteral("最小 %1   最大 %2   平均 %3 lux（%4 个点）")
                              .arg(figure(s->min), figure(s->max), figure(s->mean))
                              .arg(s->count));
    }
}

bool TrendWindow::save(const QString& path)
{
    return view_->grab().save(path, "PNG");
}

void TrendWindow::saveAs()
{
    const QString suggested = QStringLiteral("qh74t20-trend-%1.png")
                                  .arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"));
    const QString path = chooseFile_(this, QStringLiteral("保存趋势图"), suggested,
                                     QStringLiteral("PNG 图片 (*.png)"));
    if (!path.isEmpty() && !save(path))
        boxes_.show(QStringLiteral("无法保存图片：%1").arg(path), windowTitle(),
                    MessageBoxes::Icon::Warning);
}
