/*
 * Watches a list of stations on a borrowed line and keeps one table row for each. start() parses
 * the list, borrows the line, opens master_ on it, fills the table and hands the schedule to bus_,
 * whose reading and missed signals then drive the rows. stop() only asks for the end; finished(),
 * reached through the stopped signal, closes the port and gives the loan back. rowOf_ maps a
 * station to its row while last_ is keyed by row, so both are cleared together with the table at
 * each start.
 */
#include "fieldtools/busmonitor.h"

#include "form/messageboxes.h"
#include "master/stationstate.h"
#include "sensor/serialbus.h"
#include "sensor/stationlist.h"
#include "text/agetext.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The header labels are listed in this same order, and Columns, being last, is the number of
// columns.
enum Column { Address, Illuminance, State, Response, LastReading, NoReply, Columns };

const QColor Covered(255, 214, 102);

} // namespace

QString stationListText(QList<int> stations)
{
    // Sorting brings neighbours together, and duplicates must go because a repeated number would
    // break a run: 1,1,2 would come out as "1,1-2" instead of "1-2".
    std::sort(stations.begin(), stations.end());
    stations.erase(std::unique(stations.begin(), stations.end()), stations.end());
    QStringList parts;
    for (qsizetype i = 0; i < stations.size();) {
        qsizetype j = i;
        // Stretches j to the end of the run that begins at i. For 1,2,3,7 the first pass ends with
        // j at 2 and writes "1-3"; the next starts at index 3, finds no neighbour and writes "7".
        // An empty list gives an empty string.
        while (j + 1 < stations.size() && stations[j + 1] == stations[j] + 1)
            ++j;
        parts << (j == i ? QString::number(stations[i])
                         : QStringLiteral("%1-%2").arg(stations[i]).arg(stations[j]));
        i = j + 1;
    }
    return parts.join(u',');
}

// bus_ is built on master_, so master_ has to stay declared before it in the class: members are
// initialised in the order of declaration and destroyed in reverse.
BusMonitor::BusMonitor(LineLender lender, MessageBoxes& boxes, FoundStations found, QWidget* parent)
    : QWidget(parent, Qt::Window), lender_(std::move(lender)), boxes_(boxes),
      found_(std::move(found)), bus_(master_)
{
    setObjectName("busMonitor");
    setWindowTitle(QStringLiteral("总线监视"));
    resize(640, 480);

    auto* stationsLabel = new QLabel(QStringLiteral("站号"), this);
    stations_ = new QLineEdit(QStringLiteral("1"), this);
    stations_->setAccessibleName(stationsLabel->text());
    stations_->setToolTip(QStringLiteral("地址与范围，用逗号分开，例如 1-10,17,42"));
    stationsLabel->setBuddy(stations_);
    addFound_ = new QPushButton(QStringLiteral("从查找结果添加"), this);
    auto* periodLabel = new QLabel(QStringLiteral("周期(ms)"), this);
    period_ = new QSpinBox(this);
    period_->setRange(0, 60000);
    period_->setValue(1000);
    period_->setAccessibleName(periodLabel->text());
    period_->setToolTip(QStringLiteral("从一轮开始到下一轮开始的时间；0：一轮结束立即开始下一轮"));
    periodLabel->setBuddy(period_);
    startButton_ = new QPushButton(QStringLiteral("开始"), this);
    stopButton_ = new QPushButton(QStringLiteral("停止"), this);
    status_ = new QLabel(this);
    status_->setObjectName("busStatus");
    status_->setWordWrap(true);

    table_ = new QTableWidget(0, Columns, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("地址"), QStringLiteral("光照度"),
                                       QStringLiteral("状态"), QStringLiteral("响应(ms)"),
                                       QStringLiteral("最后读数时间"), QStringLiteral("无应答")});
    table_->setAccessibleName(QStringLiteral("各站读数"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* controls = new QHBoxLayout;
    controls->addWidget(stationsLabel);
    controls->addWidget(stations_, 1);
    controls->addWidget(addFound_);
    controls->addWidget(periodLabel);
    controls->addWidget(period_);
    controls->addWidget(startButton_);
    controls->addWidget(stopButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(controls);
    layout->addWidget(status_);
    layout->addWidget(table_, 1);

    connect(startButton_, &QPushButton::clicked, this, &BusMonitor::start);
    connect(stopButton_, &QPushButton::clicked, this, &BusMonitor::stop);
    connect(addFound_, &QPushButton::clicked, this, &BusMonitor::addFound);
    connect(&bus_, &BusScheduler::reading, this, &BusMonitor::showReading);
    connect(&bus_, &BusScheduler::missed, this, &BusMonitor::showMissed);
    // Only the text is kept here. finished() writes the status when the watch ends and would
    // overwrite a message shown now, so it puts failure_ in front of its own words.
    connect(&bus_, &BusScheduler::failed, this,
            [this](const QString& reason) { failure_ = windowLostText(master_.device(), reason); });
    connect(&bus_, &BusScheduler::stopped, this, &BusMonitor::finished);
    // The rows are redrawn because showState() passes bus_.lineIsOpen() on to the state text, so
    // an open or lost line can change the wording for every station at once.
    connect(&bus_, &BusScheduler::lineAway, this, [this](const QString& reason) {
        for (auto it = rowOf_.cbegin(); it != rowOf_.cend(); ++it)
            showState(it.key(), it.value());
        status_->setText(
            QStringLiteral("网络串口 %1 断开（%2），每个站都无应答；%3 到 %4 秒后重连。")
                .arg(master_.device(), reason)
                .arg(BusScheduler::FirstReopenMs / 1000)
                .arg(BusScheduler::LastReopenMs / 1000));
    });
    connect(&bus_, &BusScheduler::lineBack, this, [this] {
        status_->setText(QStringLiteral("网络串口 %1 已重新连接。").arg(master_.device()));
    });
    // A network line may still be connecting when start() returns; this replaces the waiting text
    // once it is up.
    connect(&bus_, &BusScheduler::lineOpened, this, [this] { status_->setText(usingText_); });
    connect(&bus_, &BusScheduler::exchanged, this,
            [this](const ModbusMaster::Outcome& o) { emit exchanged(o.sent, o.ms); });
    connect(&master_, &ModbusMaster::lateReply, this, &BusMonitor::lateReply);
    ages_.setInterval(1000);
    // The key of last_ is a row, which is what showStale() takes. Rows whose latest request
    // succeeded are passed over, since their value carries no age.
    connect(&ages_, &QTimer::timeout, this, [this] {
        for (auto it = last_.cbegin(); it != last_.cend(); ++it)
            if (it->stale)
                showStale(it.key());
    });
    updateButtons();
}

BusMonitor::~BusMonitor()
{
    // The signals are cut first, so that nothing emitted while the port closes or the members are
    // destroyed reaches this half-destroyed window. The port is closed before the loan goes back,
    // so the line is free when the window gets it.
    bus_.disconnect(this);
    master_.close();
    loan_.reset(); // the line goes back, even when the watch had not yet ended
}

// Merges the finder's stations with those already typed: "1-3" in the field and 3, 4, 9 found give
// "1-4,9". A field that does not parse adds nothing and is replaced by the found stations alone.
void BusMonitor::addFound()
{
    QList<int> stations = found_ ? found_() : QList<int>();
    if (stations.isEmpty()) {
        status_->setText(QStringLiteral("查找结果中没有站号：请先用“查找传感器…”扫描线路。"));
        return;
    }
    const auto listed = parseStationList(stations_->text());
    if (const auto* already = std::get_if<QList<int>>(&listed))
        stations += *already;
    stations_->setText(stationListText(stations));
}

void BusMonitor::start()
{
    if (bus_.isRunning())
        return;
    // The list is checked before the line is borrowed, so a typing error never disturbs the
    // window's use of it.
    const auto parsed = parseStationList(stations_->text());
    if (const auto* error = std::get_if<StationListError>(&parsed)) {
        boxes_.show(windowText(*error), windowTitle(), MessageBoxes::Icon::Warning);
        return;
    }
    const QList<int> stations = std::get<QList<int>>(parsed);
    // Asked before the line is lent, so it tells what the window was doing up to then; the status
    // text below needs that answer.
    const bool polling = lender_.polling && lender_.polling();
    loan_ = lender_.lend();
    // A loan without a device cannot be opened, so it is returned at once and the previous table
    // stays as it was.
    if (loan_->device().isEmpty()) {
        loan_.reset();
        status_->setText(QStringLiteral("所选串口没有对应的设备。"));
        return;
    }
    // Failed ends the attempt here. The other results go on: Open means that the line is ready,
    // anything else that a network line is still being set up, which the status text below tells
    // apart.
    const ModbusMaster::Opening opening = master_.open(loan_->device(), loan_->baud());
    if (opening == ModbusMaster::Opening::Failed) {
        // PortError::Other says nothing by itself, so the port's own error text is preferred when
        // there is one.
        status_->setText(master_.error() == PortError::Other && !master_.errorText().isEmpty()
                             ? windowLostText(master_.device(), master_.errorText())
                             : windowText(master_.error(), master_.device()));
        loan_.reset();
        return;
    }
    table_->setRowCount(0);
    rowOf_.clear();
    last_.clear();
    // A fresh CoverWatch forgets the levels of the previous watch, which would otherwise be
    // compared with the first readings of this one.
    cover_ = CoverWatch();
    failure_.clear();
    for (int station : stations) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        rowOf_[station] = row;
        // Every cell gets its item now, because setCell(), showStale() and showCovered() use
        // table_->item() without checking for null.
        for (int column = 0; column < Columns; ++column)
            table_->setItem(row, column, new QTableWidgetItem());
        setCell(row, Address, QString::number(station));
    }
    BusSettings settings;
    settings.stations = stations;
    // One register is enough, since the table shows only the illuminance, or the first raw
    // register when the lux is not known.
    settings.registers = 1;
    settings.periodMs = period_->value();
    // A network's line comes back by itself; a serial port that vanished ends the watch.
    settings.reopen = master_.isNetwork();
    bus_.start(settings);
    usingText_ =
        QStringLiteral("总线监视正在使用主窗口的串口（%1，%2 波特）%3；停止后交还。")
            .arg(master_.device())
            .arg(loan_->baud())
            .arg(polling ? QStringLiteral("，主窗口的循环读取已暂停，停止后恢复") : QString());
    status_->setText(opening == ModbusMaster::Opening::Open ? usingText_
                     : master_.waitsForPeer()
                         ? QStringLiteral("等待 DTU 拨入 %1…").arg(master_.device())
                         : QStringLiteral("正在连接网络串口 %1…").arg(master_.device()));
    ages_.start();
    updateButtons();
}

// Only a request: the port stays open and the loan stays out until bus_ emits stopped and
// finished() runs.
void BusMonitor::stop()
{
    bus_.stop();
}

// Ends a watch, whether it was stopped or failed. The port is closed before the loan is returned,
// so that the window does not find its line still in use. The table keeps its last values for
// reading.
void BusMonitor::finished()
{
    ages_.stop();
    master_.close();
    loan_.reset(); // the line goes back to the window
    status_->setText(failure_.isEmpty() ? QStringLiteral("已停止，串口已交还主窗口。")
                                        : failure_ + QStringLiteral("总线监视已停止。"));
    // No more readings will come to clear a covered row, so the highlight is taken off here.
    for (int row = 0; row < table_->rowCount(); ++row)
        showCovered(row, false);
    updateButtons();
}

// Writes only when the text differs, which spares the table a change signal and a repaint on each
// round. The cell's item must already exist.
void BusMonitor::setCell(int row, int column, const QString& text)
{
    QTableWidgetItem* item = table_->item(row, column);
    if (item->text() != text)
        item->setText(text);
}

// Takes one answer through the judge, the row and the cover watch, in that order. A station
// without a row is ignored and its reading is not passed on.
void BusMonitor::showReading(const Reading& r, double ms)
{
    const int row = rowOf_.value(r.station, -1);
    if (row < 0)
        return;
    emit reading(r);
    // The judge has to see the reading before showState() runs, as the state column is drawn from
    // its verdict.
    judge_.reading(r, bus_.displayMaxOf(r.station));
    const QString lux =
        r.lux ? r.lux->text() : QStringLiteral("%1（原始值）").arg(r.registers.value(0));
    // Storing the value with stale false also stops the ages_ timer from rewriting this row.
    last_[row] = {lux, r.time, false};
    setCell(row, Illuminance, lux);
    // An empty brush brings back the table's normal text colour after showStale() has greyed it.
    table_->item(row, Illuminance)->setForeground(QBrush());
    showState(r.station, row);
    // A response time that was not measured arrives as a non-finite number and is shown as an
    // empty cell.
    setCell(row, Response, std::isfinite(ms) ? QString::number(ms, 'f', 1) : QString());
    setCell(row, LastReading, r.time.toString(QStringLiteral("HH:mm:ss.zzz")));
    setCell(row, NoReply, QString::number(bus_.figures(r.station).noReply));
    // Without lux there is nothing for the cover watch to compare, so a highlight already on the
    // row stays as it is.
    if (!r.lux)
        return;
    const bool wasCovered = cover_.isCovered(r.station);
    const bool covered = cover_.add(r.station, r.time.toMSecsSinceEpoch(), r.lux->value());
    if (covered != wasCovered)
        showCovered(row, covered);
    // Sent only when the sensor goes from uncovered to covered, so a hand that rests on it names
    // the station once and not at each reading.
    if (covered && !wasCovered)
        emit identified(r.station);
}

// The judge is told of an absence only when the figures call the station Away, not at each missed
// request. That comes before showState(), which reads the judge. A station that has not answered
// in this watch has no entry in last_, and its illuminance cell stays empty.
void BusMonitor::showMissed(int station)
{
    const int row = rowOf_.value(station, -1);
    if (row < 0)
        return;
    emit missed(station);
    if (bus_.figures(station).state() == StationState::Away)
        judge_.away(station, QDateTime::currentMSecsSinceEpoch());
    showState(station, row);
    setCell(row, NoReply, QString::number(bus_.figures(station).noReply));
    if (last_.contains(row)) {
        last_[row].stale = true;
        showStale(row);
    }
}

void BusMonitor::showState(int station, int row)
{
    const StationFigures& f = bus_.figures(station);
    // The judge may not know the station yet; it then counts as neither frozen nor saturated, and
    // the tooltip is left empty.
    const StationJudge* j = judge_.station(station);
    const StationState state = judgedState(f.state(), j && j->isFrozen(), j && j->isSaturated());
    setCell(row, State, stateWindowText(state, f.lastHow, !bus_.lineIsOpen()));
    const auto since = j ? j->stateSinceMs() : std::nullopt;
    table_->item(row, State)
        ->setToolTip(since ? QStringLiteral("自 %1 起")
                                 .arg(QDateTime::fromMSecsSinceEpoch(*since).toString(
                                     QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                           : QString());
}

// Puts the age behind the value, counted from the time of the reading to now, so repeated calls
// make it grow. The row must already be in last_: operator[] would otherwise add an empty entry.
void BusMonitor::showStale(int row)
{
    const Last& l = last_[row];
    setCell(
        row, Illuminance,
        QStringLiteral("%1（%2）").arg(l.lux, ageText(l.at.secsTo(QDateTime::currentDateTime()))));
    table_->item(row, Illuminance)
        ->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
}

void BusMonitor::showCovered(int row, bool covered)
{
    for (int column = 0; column < Columns; ++column) {
        QTableWidgetItem* item = table_->item(row, column);
        // The default brush removes the highlight and lets the table's own background show again.
        item->setBackground(covered ? QBrush(Covered) : QBrush());
        QFont font = item->font();
        font.setBold(covered);
        item->setFont(font);
    }
}

// The window hides at once, but the line returns only when finished() runs. The object itself is
// kept and can be shown and started again.
void BusMonitor::closeEvent(QCloseEvent* event)
{
    stop(); // closing gives the line back
    QWidget::closeEvent(event);
}

// The list and the period are read only in start(), so they are locked while a watch runs and what
// they show stays what is being used.
void BusMonitor::updateButtons()
{
    const bool running = bus_.isRunning();
    startButton_->setEnabled(!running);
    stopButton_->setEnabled(running);
    stations_->setEnabled(!running);
    addFound_->setEnabled(!running);
    period_->setEnabled(!running);
}
