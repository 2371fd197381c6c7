#include "fieldtools/finddialog.h"

#include "form/context.h"
#include "form/form.h"
#include "handlers/lineloan.h"
#include "handlers/portcontrol.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int Bauds[] = {2400, 4800, 9600, 19200};

QSpinBox* spinBox(QWidget* parent, int low, int high, int value, const QString& name)
{
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setValue(value);
    box->setAccessibleName(name);
    return box;
}

QString portErrorText(ModbusMaster::PortError error, const QString& device)
{
    switch (error) {
    case ModbusMaster::PortError::Missing:
        return QStringLiteral("串口 %1 不存在。").arg(device);
    case ModbusMaster::PortError::Busy:
        return QStringLiteral("串口 %1 已被占用。").arg(device);
    case ModbusMaster::PortError::NoPermission:
        return QStringLiteral("没有使用串口 %1 的权限（请把用户加入 dialout 组）。").arg(device);
    default:
        return QStringLiteral("串口 %1 出错。").arg(device);
    }
}

} // namespace

FindSensorDialog::FindSensorDialog(Context& c, QWidget* parent)
    : QDialog(parent), c_(c), scanner_(master_)
{
    setObjectName("findSensorDialog");
    setWindowTitle(QStringLiteral("查找传感器"));

    auto* baudFrame = new QGroupBox(QStringLiteral("波特率"), this);
    auto* baudRow = new QHBoxLayout(baudFrame);
    for (size_t i = 0; i < bauds.size(); ++i) {
        bauds[i] = new QCheckBox(QString::number(Bauds[i]), baudFrame);
        bauds[i]->setChecked(true);
        baudRow->addWidget(bauds[i]);
    }
    from = spinBox(this, 1, 247, 1, QStringLiteral("起始地址"));
    to = spinBox(this, 1, 247, 247, QStringLiteral("结束地址"));
    timeout = spinBox(this, 0, 5000, 0, QStringLiteral("响应超时(ms)"));
    timeout->setSpecialValueText(QStringLiteral("自动"));
    timeout->setToolTip(QStringLiteral("自动：按波特率计算的线路时间加上应答余量"));
    retries = spinBox(this, 0, 5, 1, QStringLiteral("重试次数"));
    retries->setToolTip(QStringLiteral("对应答有误的地址再问的次数（超时加倍）"));
    auto* fields = new QFormLayout;
    fields->addRow(baudFrame);
    fields->addRow(from->accessibleName(), from);
    fields->addRow(to->accessibleName(), to);
    fields->addRow(timeout->accessibleName(), timeout);
    fields->addRow(retries->accessibleName(), retries);

    progress = new QProgressBar(this);
    progress->setRange(0, 1);
    progress->setValue(0);
    progress->setTextVisible(true);
    progress->setFormat(QStringLiteral("未开始"));
    progress->setAccessibleName(QStringLiteral("进度"));
    status = new QLabel(this);
    status->setWordWrap(true);

    table = new QTableWidget(0, 4, this);
    table->setHorizontalHeaderLabels({QStringLiteral("地址"), QStringLiteral("波特率"),
                                      QStringLiteral("光照度"), QStringLiteral("响应(ms)")});
    table->setAccessibleName(QStringLiteral("找到的传感器"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);

    startButton = new QPushButton(QStringLiteral("开始"), this);
    stopButton = new QPushButton(QStringLiteral("停止"), this);
    useButton = new QPushButton(QStringLiteral("使用"), this);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {startButton, stopButton, useButton, closeButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(progress);
    layout->addWidget(status);
    layout->addWidget(table, 1);
    layout->addLayout(buttons);
    resize(440, 520);

    connect(startButton, &QPushButton::clicked, this, &FindSensorDialog::startScan);
    connect(stopButton, &QPushButton::clicked, this, &FindSensorDialog::stopScan);
    connect(useButton, &QPushButton::clicked, this, &FindSensorDialog::useSelected);
    connect(closeButton, &QPushButton::clicked, this, &FindSensorDialog::reject);
    connect(table, &QTableWidget::itemSelectionChanged, this, &FindSensorDialog::updateButtons);
    connect(table, &QTableWidget::cellDoubleClicked, this, &FindSensorDialog::useSelected);
    connect(&scanner_, &Scanner::progress, this, &FindSensorDialog::showProgress);
    connect(&scanner_, &Scanner::found, this, &FindSensorDialog::addRow);
    connect(&scanner_, &Scanner::failed, this,
            [this](ModbusMaster::PortError error, const QString&) {
                status->setText(portErrorText(error, master_.device()));
            });
    connect(&scanner_, &Scanner::finished, this, &FindSensorDialog::finish);
    updateButtons();
}

FindSensorDialog::~FindSensorDialog()
{
    scanner_.disconnect(this);
    master_.close();
}

ScanSettings FindSensorDialog::settings() const
{
    ScanSettings s;
    s.bauds.clear();
    for (size_t i = 0; i < bauds.size(); ++i)
        if (bauds[i]->isChecked())
            s.bauds << Bauds[i];
    s.from = from->value();
    s.to = to->value();
    s.timeoutMs = timeout->value();
    s.retries = retries->value();
    return s;
}

void FindSensorDialog::startScan()
{
    const ScanSettings s = settings();
    if (s.bauds.isEmpty() || s.from > s.to) {
        status->setText(QStringLiteral("请至少选择一个波特率，并使起始地址不大于结束地址。"));
        return;
    }
    table->setRowCount(0);
    found_.clear();
    status->setText(QStringLiteral("预计最多 %1 秒。").arg(qRound(Scanner::estimateSeconds(s))));
    loan_ = std::make_unique<LineLoan>(c_);
    const QString device = loan_->device();
    if (device.isEmpty()) {
        loan_.reset();
        status->setText(QStringLiteral("所选串口没有对应的设备。"));
        return;
    }
    scanner_.start(device, s);
    updateButtons();
}

void FindSensorDialog::stopScan()
{
    scanner_.stop();
}

void FindSensorDialog::showProgress(int baud, int station, int done, int total, int secondsLeft)
{
    progress->setRange(0, total);
    progress->setValue(done);
    progress->setFormat(
        QStringLiteral("%1 波特，地址 %2，剩余约 %3 秒").arg(baud).arg(station).arg(secondsLeft));
}

void FindSensorDialog::addRow(const FoundSensor& sensor)
{
    found_ << sensor;
    const int row = table->rowCount();
    table->insertRow(row);
    const QString cells[] = {QString::number(sensor.station), QString::number(sensor.baud),
                             sensor.lux.value_or(QString::number(sensor.illuminance)),
                             QString::number(sensor.responseMs, 'f', 1)};
    for (int column = 0; column < 4; ++column)
        table->setItem(row, column, new QTableWidgetItem(cells[column]));
    if (row == 0)
        table->selectRow(0);
}

void FindSensorDialog::finish(bool stopped)
{
    loan_.reset(); // the line goes back to the window
    progress->setValue(progress->maximum());
    const QString ended = stopped ? QStringLiteral("已停止") : QStringLiteral("完成");
    progress->setFormat(QStringLiteral("%1，找到 %2 个传感器").arg(ended).arg(found_.size()));
    updateButtons();
}

void FindSensorDialog::useSelected()
{
    const int row = table->currentRow();
    if (scanner_.isRunning() || row < 0 || row >= found_.size())
        return;
    const FoundSensor& sensor = found_[row];
    pickBaud(c_, sensor.baud);
    const QString address = QString::number(sensor.station);
    c_.form.txtStationID->setText(address);
    c_.form.txtSetID[0]->setText(address);
    accept();
}

void FindSensorDialog::reject()
{
    if (scanner_.isRunning()) {
        // Closing while the sweep runs stops it; the line comes back when it has ended.
        connect(&scanner_, &Scanner::finished, this, &QDialog::reject, Qt::SingleShotConnection);
        scanner_.stop();
        return;
    }
    QDialog::reject();
}

void FindSensorDialog::updateButtons()
{
    const bool running = scanner_.isRunning();
    startButton->setEnabled(!running);
    stopButton->setEnabled(running);
    useButton->setEnabled(!running && table->currentRow() >= 0);
    for (QWidget* w : std::initializer_list<QWidget*>{from, to, timeout, retries})
        w->setEnabled(!running);
    for (QCheckBox* b : bauds)
        b->setEnabled(!running);
}
