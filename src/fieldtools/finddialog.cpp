/*
 * Sweeps a range of addresses at the chosen baud rates and lists the sensors that reply. The
 * widgets are read by settings(), checked by refusal() and explained by showPlan(); startScan()
 * then borrows the line and hands both to scanner_, whose signals fill the table and the progress
 * bar. finish() returns the line. found_ and the table rows grow together, so a row number is also
 * an index into found_, and useSelected() relies on that to send out the chosen station and baud.
 */
#include "fieldtools/finddialog.h"

#include "line/makeline.h"

#include "sensor/serialbus.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The response timeout: 0 is "自动", and below the least timeout the line allows
// nothing is offered, since Qt's client would not honour it.
class TimeoutBox : public QSpinBox {
public:
    explicit TimeoutBox(QWidget* parent) : QSpinBox(parent)
    {
        // QSpinBox shows the special text at the minimum of the range, so the range has to begin
        // at 0 for the text to stand for 0.
        setRange(0, 5000);
        setSpecialValueText(QStringLiteral("自动"));
    }
    // Lifts a manual value that has become too short: 60 turns into 100 when the floor rises to
    // 100. The automatic 0 is left alone, and lowering the floor changes no value.
    void setFloor(int floor)
    {
        floor_ = floor;
        if (value() > 0 && value() < floor_)
            setValue(floor_);
    }
    // Jumps over the gap between 0 and the floor. With a floor of 50, one step down from 50 would
    // give 49 and goes to 0 instead, while one step up from 0 would give 1 and goes to 50.
    void stepBy(int steps) override
    {
        const int v = value() + steps * singleStep();
        if (v > 0 && v < floor_)
            setValue(steps > 0 ? floor_ : 0);
        else
            QSpinBox::stepBy(steps);
    }
    // Qt calls this when editing ends on text that validate() did not accept; a value inside the
    // gap is then replaced by the floor.
    void fixup(QString& input) const override
    {
        const int v = valueFromText(input);
        if (v > 0 && v < floor_)
            input = textFromValue(floor_);
    }
    // A value in the gap is Intermediate rather than Invalid, because it may be the start of a
    // longer one: with a floor of 50, typing 120 passes through 1 and 12. Invalid would block
    // those keys.
    QValidator::State validate(QString& input, int& pos) const override
    {
        const QValidator::State state = QSpinBox::validate(input, pos);
        const int v = valueFromText(input);
        return state == QValidator::Acceptable && v > 0 && v < floor_ ? QValidator::Intermediate
                                                                      : state;
    }

private:
    int floor_ = ModbusMaster::LeastTimeoutMs;
};

QSpinBox* spinBox(QWidget* parent, int low, int high, int value, const QString& name)
{
    auto* box = new QSpinBox(parent);
    // The range comes before the value, since QSpinBox clamps a value to the range it has at that
    // moment, 0 to 99 by default.
    box->setRange(low, high);
    box->setValue(value);
    box->setAccessibleName(name);
    return box;
}

QString statusText(FoundSensor::Status status)
{
    switch (status) {
    case FoundSensor::Status::Exception:
        return QStringLiteral("应答异常");
    case FoundSensor::Status::Garbled:
        return QStringLiteral("校验错");
    default:
        return QStringLiteral("正常");
    }
}

} // namespace

// Builds the form and connects it, but borrows nothing: the line is asked for only in startScan().
// The closing calls bring the plan text and the buttons in step with the initial values.
FindSensorDialog::FindSensorDialog(LineLender lender, QWidget* parent)
    : QDialog(parent), lender_(std::move(lender)), scanner_(master_)
{
    setObjectName("findSensorDialog");
    setWindowTitle(QStringLiteral("查找传感器"));

    auto* baudFrame = new QGroupBox(QStringLiteral("波特率"), this);
    auto* baudRow = new QHBoxLayout(baudFrame);
    // The boxes are added in the order of SensorBauds, and settings() depends on this when it
    // pairs the two lists by index.
    for (int baud : SensorBauds) {
        bauds_ << new QCheckBox(QString::number(baud), baudFrame);
        bauds_.last()->setChecked(true);
        baudRow->addWidget(bauds_.last());
    }
    from_ = spinBox(this, FirstStation, LastStation, FirstStation, QStringLiteral("起始地址"));
    to_ = spinBox(this, FirstStation, LastStation, LastStation, QStringLiteral("结束地址"));
    timeout_ = new TimeoutBox(this);
    timeout_->setAccessibleName(QStringLiteral("响应超时(ms)"));
    autoTimeout_ = new QLabel(this);
    autoTimeout_->setObjectName("autoTimeout");
    autoTimeout_->setWordWrap(true);
    retries_ = spinBox(this, 0, 5, 1, QStringLiteral("重试次数"));
    retries_->setToolTip(QStringLiteral("对应答有误的地址再问的次数（超时加倍）"));
    auto* fields = new QFormLayout;
    fields->addRow(baudFrame);
    fields->addRow(from_->accessibleName(), from_);
    fields->addRow(to_->accessibleName(), to_);
    fields->addRow(timeout_->accessibleName(), timeout_);
    fields->addRow(QString(), autoTimeout_);
    fields->addRow(retries_->accessibleName(), retries_);

    progress_ = new QProgressBar(this);
    // A range of 0 to 0 would make Qt show a moving busy bar, so an idle bar needs a maximum of at
    // least 1.
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setTextVisible(true);
    progress_->setFormat(QStringLiteral("未开始"));
    progress_->setAccessibleName(QStringLiteral("进度"));
    status_ = new QLabel(this);
    status_->setObjectName("findStatus");
    status_->setWordWrap(true);

    table_ = new QTableWidget(0, 5, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("地址"), QStringLiteral("波特率"),
                                       QStringLiteral("状态"), QStringLiteral("光照度"),
                                       QStringLiteral("响应(ms)")});
    table_->setAccessibleName(QStringLiteral("找到的传感器"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    startButton_ = new QPushButton(QStringLiteral("开始"), this);
    stopButton_ = new QPushButton(QStringLiteral("停止"), this);
    useButton_ = new QPushButton(QStringLiteral("使用"), this);
    closeButton_ = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {startButton_, stopButton_, useButton_, closeButton_}) {
        // Auto-default buttons in a dialog take over Enter when they get the focus; with this off,
        // the key stays with the start button set below.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    startButton_->setDefault(true); // Enter starts a sweep

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);
    resize(480, 560);

    connect(startButton_, &QPushButton::clicked, this, &FindSensorDialog::startScan);
    connect(stopButton_, &QPushButton::clicked, this, &FindSensorDialog::stopScan);
    connect(useButton_, &QPushButton::clicked, this, &FindSensorDialog::useSelected);
    connect(closeButton_, &QPushButton::clicked, this, &FindSensorDialog::reject);
    connect(table_, &QTableWidget::itemSelectionChanged, this, &FindSensorDialog::updateButtons);
    connect(table_, &QTableWidget::cellDoubleClicked, this, &FindSensorDialog::useSelected);
    for (QCheckBox* b : bauds_)
        connect(b, &QCheckBox::toggled, this, &FindSensorDialog::showPlan);
    for (QSpinBox* box : {from_, to_, timeout_, retries_})
        connect(box, &QSpinBox::valueChanged, this, &FindSensorDialog::showPlan);
    connect(&scanner_, &Scanner::progress, this, &FindSensorDialog::showProgress);
    connect(&scanner_, &Scanner::found, this, &FindSensorDialog::addRow);
    connect(&scanner_, &Scanner::failed, this, [this](PortError error, const QString& reason) {
        // finish() reads this flag to call the sweep failed rather than complete. It writes only
        // to the progress bar, so the reason put in status_ here stays visible.
        portFailed_ = true;
        status_->setText(error == PortError::Other ? windowLostText(master_.device(), reason)
                                                   : windowText(error, master_.device()));
    });
    connect(&scanner_, &Scanner::finished, this, &FindSensorDialog::finish);
    showPlan();
    updateButtons();
}

FindSensorDialog::~FindSensorDialog()
{
    // Cut first, so that a sweep ending during destruction cannot call into this dialog. The port
    // is then closed before the members, loan_ among them, are destroyed.
    scanner_.disconnect(this);
    master_.close();
}

ScanSettings FindSensorDialog::settings() const
{
    ScanSettings s;
    // Emptied so that only the ticked rates count, whatever list a new ScanSettings starts with.
    s.bauds.clear();
    for (qsizetype i = 0; i < SensorBauds.size(); ++i)
        if (bauds_[i]->isChecked())
            s.bauds << SensorBauds[i];
    s.from = from_->value();
    s.to = to_->value();
    s.timeoutMs = timeout_->value();
    s.retries = retries_->value();
    return s;
}

// Returns the reason why a sweep cannot start, or nothing when it can. Equal start and end
// addresses are allowed and sweep a single station.
std::optional<QString> FindSensorDialog::refusal(const ScanSettings& s) const
{
    if (s.bauds.isEmpty())
        return QStringLiteral("请至少选择一个波特率。");
    if (s.from > s.to)
        return QStringLiteral("起始地址不能大于结束地址。");
    return std::nullopt;
}

void FindSensorDialog::showPlan()
{
    const ScanSettings s = settings();
    QStringList automatic;
    for (int baud : s.bauds)
        automatic
            << QStringLiteral("%1 波特 %2 ms").arg(baud).arg(Scanner::automaticTimeoutMs(baud));
    autoTimeout_->setText(
        automatic.isEmpty() ? QString() : QStringLiteral("自动超时：") + automatic.join(u'，'));
    // The least timeout the slowest rate chosen allows.
    int floor = ModbusMaster::LeastTimeoutMs;
    // One timeout serves the whole sweep, so it must suit the most demanding rate: if two chosen
    // rates need at least 30 and 80 ms, the floor is 80.
    for (int baud : s.bauds)
        floor = std::max(floor, Scanner::leastTimeoutMs(baud));
    static_cast<TimeoutBox*>(timeout_)->setFloor(floor);
    timeout_->setToolTip(QStringLiteral("自动：按波特率计算的线路时间加上应答余量；"
                                        "手动时最少 %1 ms")
                             .arg(floor));
    // During a sweep the status line may hold a message about it, which the plan must not
    // overwrite.
    if (scanner_.isRunning())
        return;
    if (const auto why = refusal(s)) {
        status_->setText(*why);
        return;
    }
    // Rounded up, so 12.1 seconds is announced as 13 and the figure stays an upper bound for the
    // estimate.
    QString plan = QStringLiteral("预计最多 %1 秒（不计重试）。")
                       .arg(int(std::ceil(Scanner::estimateSeconds(s))));
    if (lender_.polling && lender_.polling())
        plan += QStringLiteral("主窗口的循环读取将在查找期间暂停，查找结束后恢复。");
    status_->setText(plan);
}

void FindSensorDialog::startScan()
{
    if (scanner_.isRunning())
        return;
    ScanSettings s = settings();
    // Checked before the line is borrowed, so refused settings leave the window's traffic and the
    // earlier results alone.
    if (const auto why = refusal(s)) {
        status_->setText(*why);
        return;
    }
    // The rows and found_ are emptied together, because a row number is used as an index into
    // found_.
    table_->setRowCount(0);
    found_.clear();
    portFailed_ = false;
    // Called before the line is lent, so the note about polling reflects what the window was doing
    // up to then.
    showPlan();
    loan_ = lender_.lend();
    const QString device = loan_->device();
    if (device.isEmpty()) {
        loan_.reset();
        status_->setText(QStringLiteral("所选串口没有对应的设备。"));
        return;
    }
    // The far line's rate is set on its server: only that one can be swept from here.
    if (isNetworkPort(device)) {
        // Changes only the local copy; the ticked boxes stay as the user set them for a later
        // sweep on a serial port.
        s.bauds = {loan_->baud()};
        status_->setText(QStringLiteral("网络串口：只按 %1 波特（串口服务器上设定的速率）查找。")
                             .arg(loan_->baud()));
    }
    scanner_.start(device, s);
    updateButtons();
}

// Only asks the scanner to end. The line is returned in finish(), when the scanner reports that it
// has finished.
void FindSensorDialog::stopScan()
{
    scanner_.stop();
}

void FindSensorDialog::showProgress(int baud, int station, int done, int total, int secondsLeft)
{
    progress_->setRange(0, total);
    progress_->setValue(done);
    progress_->setFormat(
        QStringLiteral("%1 波特，地址 %2，剩余约 %3 秒").arg(baud).arg(station).arg(secondsLeft));
}

// Lists each reply, including exceptions and garbled ones, but fills in illuminance and response
// time only for a sensor that answered properly. Without a known scale the raw register value is
// shown and marked as such.
void FindSensorDialog::addRow(const FoundSensor& sensor)
{
    found_ << sensor;
    const int row = table_->rowCount();
    table_->insertRow(row);
    const bool answered = sensor.status == FoundSensor::Status::Ok;
    const QString cells[] = {
        QString::number(sensor.station), QString::number(sensor.baud), statusText(sensor.status),
        answered ? (sensor.lux ? sensor.lux->text()
                               : QStringLiteral("%1（原始值）").arg(sensor.illuminance))
                 : QString(),
        answered && std::isfinite(sensor.responseMs) ? QString::number(sensor.responseMs, 'f', 1)
                                                     : QString()};
    for (int column = 0; column < 5; ++column)
        table_->setItem(row, column, new QTableWidgetItem(cells[column]));
    // The first find is selected, so that the use button has a row to work with as soon as the
    // sweep ends.
    if (row == 0)
        table_->selectRow(0);
}

void FindSensorDialog::finish(bool stopped)
{
    loan_.reset(); // the line goes back to the window
    // The bar is filled even after an early stop; the text tells how the sweep ended.
    progress_->setValue(progress_->maximum());
    // A port failure takes precedence over the stopped flag, so the user sees the cause and not
    // just the end.
    const QString ended = portFailed_ ? QStringLiteral("串口出错")
                          : stopped   ? QStringLiteral("已停止")
                                      : QStringLiteral("完成");
    progress_->setFormat(QStringLiteral("%1，找到 %2 个传感器").arg(ended).arg(found_.size()));
    updateButtons();
}

void FindSensorDialog::useSelected()
{
    const int row = table_->currentRow();
    // A double click comes here as well and does not pass through the button's enabled state, so a
    // running sweep and a missing row have to be ruled out again. currentRow() is -1 when there is
    // none.
    if (scanner_.isRunning() || row < 0 || row >= found_.size())
        return;
    emit chosen(found_[row].station, found_[row].baud);
    accept();
}

// Also reached by Escape and by the window's close button, which QDialog sends through here.
void FindSensorDialog::reject()
{
    if (scanner_.isRunning()) {
        // Closing while the sweep runs stops it; the line comes back when it has ended.
        connect(&scanner_, &Scanner::finished, this, &QDialog::reject, Qt::SingleShotConnection);
        // Called after the connection is made, so the end is caught even if it comes at once.
        // finish() was connected earlier and therefore runs first, so the line is back before the
        // dialog hides.
        scanner_.stop();
        return;
    }
    QDialog::reject();
}

// Everything that shapes a sweep is locked while it runs. A result can be used only after the
// sweep has ended and with a row selected.
void FindSensorDialog::updateButtons()
{
    const bool running = scanner_.isRunning();
    startButton_->setEnabled(!running);
    stopButton_->setEnabled(running);
    useButton_->setEnabled(!running && table_->currentRow() >= 0);
    for (QWidget* w : std::initializer_list<QWidget*>{from_, to_, timeout_, retries_})
        w->setEnabled(!running);
    for (QCheckBox* b : bauds_)
        b->setEnabled(!running);
}
