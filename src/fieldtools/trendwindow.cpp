/*
 * Draws the stored readings as a live chart and saves it as a picture. A timer that runs only
 * while the window is visible calls refresh(), which takes the span ending now, asks the data for
 * each station's stretches, puts them into series kept from one redraw to the next, and hands the
 * same span to showFigures() for the value axis and the text. The window only reads the data,
 * through a reference, so the data must outlive it, and so must the message boxes.
 */
#include "fieldtools/trendwindow.h"

#include "form/messageboxes.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

// Told apart at a glance, on the chart's white.
const QColor Colours[TrendWindow::MostStations] = {
    {31, 119, 180},  {214, 39, 40},  {44, 160, 44},   {255, 127, 14},
    {148, 103, 189}, {140, 86, 75},  {227, 119, 194}, {127, 127, 127},
    {188, 189, 34},  {23, 190, 207}, {0, 0, 128},     {128, 0, 0},
    {0, 128, 0},     {128, 128, 0},  {0, 128, 128},   {64, 64, 64}};

QString stationName(int station)
{
    return QStringLiteral("地址 %1").arg(station);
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
    // Set before the signal is connected below, so that selecting 10 minutes does not call
    // refresh() while there is no chart yet.
    span_->setCurrentIndex(1);
    span_->setAccessibleName(spanLabel->text());
    spanLabel->setBuddy(span_);
    pause_ = new QPushButton(QStringLiteral("暂停"), this);
    pause_->setObjectName("trendPause");
    pause_->setCheckable(true);
    saveButton_ = new QPushButton(QStringLiteral("保存PNG…"), this);
    figures_ = new QLabel(this);
    figures_->setObjectName("trendFigures");

    chart_ = new QChart;
    chart_->legend()->setAlignment(Qt::AlignRight);
    time_ = new QDateTimeAxis;
    time_->setFormat(QStringLiteral("HH:mm:ss"));
    time_->setTitleText(QStringLiteral("时间"));
    value_ = new QValueAxis;
    value_->setTitleText(QStringLiteral("光照度 (lux)"));
    chart_->addAxis(time_, Qt::AlignBottom);
    chart_->addAxis(value_, Qt::AlignLeft);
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

    // Pausing holds back only the timer's redraws. Choosing another span, or showing the window
    // again, calls refresh() directly and moves the chart up to now even while paused.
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

// The table follows the order of the entries in span_, so the two must change together: index 1
// gives 10 * 60000 = 600000 ms. With nothing selected the index is -1 and counts as the first
// entry.
qint64 TrendWindow::spanMs() const
{
    static const qint64 minutes[] = {1, 10, 60};
    return minutes[std::max(0, span_->currentIndex())] * 60'000;
}

QLineSeries* TrendWindow::newLine(const QColor& colour)
{
    auto* line = new QLineSeries;
    line->setColor(colour);
    // A series must belong to the chart before the chart's axes can be attached to it; the chart
    // also takes over its ownership.
    chart_->addSeries(line);
    line->attachAxis(time_);
    line->attachAxis(value_);
    return line;
}

// Makes a station's dots on the first call and returns the same entry afterwards; index matters
// only on that first call, so a station keeps its colour. The reference points into a hash and
// holds only until another station is inserted; refresh() is done with it before it asks for the
// next one.
TrendWindow::StationSeries& TrendWindow::seriesOf(int station, int index)
{
    StationSeries& s = series_[station];
    if (!s.dots) {
        const QColor colour = Colours[index % MostStations];
        s.dots = new QScatterSeries;
        s.dots->setColor(colour);
        s.dots->setBorderColor(colour);
        s.dots->setMarkerSize(5);
        chart_->addSeries(s.dots);
        s.dots->attachAxis(time_);
        s.dots->attachAxis(value_);
        s.dots->setName(stationName(station));
    }
    return s;
}

void TrendWindow::refresh()
{
    const qint64 to = QDateTime::currentMSecsSinceEpoch();
    const qint64 from = to - spanMs();
    // About one low and one high point a pixel column.
    const int buckets = std::max(100, int(view_->width()));
    const QList<int> stations = data_.stations().mid(0, MostStations);
    for (int k = 0; k < stations.size(); ++k) {
        StationSeries& s = seriesOf(stations[k], k);
        QList<QPointF> dots;
        qsizetype used = 0;
        for (const QList<QPointF>& stretch : data_.stretches(stations[k], from, to, buckets)) {
            // A line through a single point would show nothing, so a lone reading goes to the
            // dots.
            if (stretch.size() == 1) {
                dots << stretch.first();
                continue;
            }
            // Line series are reused from redraw to redraw and made only when a station has more
            // stretches than it has series. If three stretches shrink to one, the first series
            // gets the new points and the other two are emptied below but kept.
            if (used == s.lines.size())
                s.lines << newLine(s.dots->color());
            s.lines[used++]->replace(stretch);
        }
        for (qsizetype i = used; i < s.lines.size(); ++i)
            s.lines[i]->clear();
        s.dots->replace(dots);
        // The legend names each station once, by its dots' entry.
        for (QLineSeries* line : s.lines)
            for (QLegendMarker* marker : chart_->legend()->markers(line))
                marker->setVisible(false);
    }
    chart_->legend()->setVisible(stations.size() > 1);
    time_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
    showFigures(stations, from, to);
}

void TrendWindow::showFigures(const QList<int>& stations, qint64 from, qint64 to)
{
    // Only min and max are merged over the stations; mean and count in here stay those of the
    // first station with data and are not used.
    std::optional<TrendData::Stats> all;
    int shown = 0;
    for (int station : stations) {
        const auto s = data_.stats(station, from, to);
        if (!s)
            continue;
        ++shown;
        if (!all)
            all = s;
        all->min = std::min(all->min, s->min);
        all->max = std::max(all->max, s->max);
    }
    if (!all) {
        value_->setRange(0, 1);
        const auto unscaled = data_.lastUnscaled();
        figures_->setText(
            unscaled && *unscaled >= from
                ? QStringLiteral("无数据：读数中没有小数点（寄存器 9），光照度无法换算；"
                                 "请读一次全部 10 个寄存器")
                : QStringLiteral("无数据"));
        return;
    }
    // Leaves 5 % of the spread free on each side, but at least 1: values from 100 to 500 give 80
    // to 520, and values that are all 50 give 49 to 51 rather than a range of no height. The lower
    // end stops at 0, and the axis then rounds both ends to even steps.
    const double pad = std::max(1.0, (all->max - all->min) * 0.05);
    value_->setRange(std::max(0.0, all->min - pad), all->max + pad);
    value_->applyNiceNumbers();
    if (shown > 1) {
        figures_->setText(QStringLiteral("%1 个站").arg(shown));
        return;
    }
    const int station = stations.first();
    const auto s = data_.stats(station, from, to);
    const int digits = data_.decimals(station);
    figures_->setText(QStringLiteral("最小 %1   最大 %2   平均 %3 lux（%4 个点）")
                          .arg(QString::number(s->min, 'f', digits),
                               QString::number(s->max, 'f', digits),
                               QString::number(s->mean, 'f', digits))
                          .arg(s->count));
}

QString TrendWindow::title() const
{
    QStringList names;
    for (int station : data_.stations().mid(0, MostStations))
        names << stationName(station);
    return QStringLiteral("光照度趋势  %1  最近 %2  %3")
        .arg(names.isEmpty() ? QStringLiteral("无数据") : names.join(QStringLiteral("、")),
             span_->currentText(),
             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

bool TrendWindow::save(const QString& path)
{
    // Built once, so that the picture and its text field carry the same title. It stands on the
    // chart only while the picture is taken, and the live chart goes without it.
    const QString text = title();
    chart_->setTitle(text);
    QImage image = view_->grab().toImage();
    chart_->setTitle(QString());
    image.setText(QStringLiteral("Title"), text);
    image.setText(QStringLiteral("Creation Time"),
                  QDateTime::currentDateTime().toString(Qt::ISODate));
    image.setText(QStringLiteral("Software"), QStringLiteral("qh74t20-tool"));
    return image.save(path, "PNG");
}

void TrendWindow::saveAs()
{
    const QString suggested = QStringLiteral("qh74t20-trend-%1.png")
                                  .arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"));
    const QString path = chooseFile_(this, QStringLiteral("保存趋势图"), suggested,
                                     QStringLiteral("PNG 图片 (*.png)"));
    // An empty path ends here without a message, because the test stops before save() is tried.
    if (!path.isEmpty() && !save(path))
        boxes_.show(QStringLiteral("无法保存图片：%1").arg(path), windowTitle(),
                    MessageBoxes::Icon::Warning);
}
