/*
 * Keeps the map from COM numbers to network addresses, one row for each mapping. The dialog holds
 * no copy of its own: add() and remove() each read the whole map with networkPorts(), change one
 * entry, hand the map back with setNetworkPorts() and then call refresh() to rebuild the table
 * from what is stored. Each change is handed over as it is made, so closing the dialog has nothing
 * to save or undo.
 */
#include "fieldtools/networkportsdialog.h"

#include "form/messageboxes.h"
#include "line/portname.h"
#include "sensor/serialbus.h"
#include "serial/portnames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Builds and wires the widgets, then fills the table last, since refresh() uses both table_ and
// remove_.
NetworkPortsDialog::NetworkPortsDialog(MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), boxes_(boxes)
{
    setObjectName("networkPorts");
    setWindowTitle(QStringLiteral("网络串口"));
    resize(560, 360);
    auto* intro = new QLabel(
        QStringLiteral("把 COM 口对应到网络上的串口服务器（tcp://地址:端口）、Modbus TCP 网关"
                       "（modbus-tcp://地址[:端口]）或拨入的 DTU（listen://[地址:]端口）。"
                       "网络串口的波特率由串口服务器设定。"),
        this);
    intro->setWordWrap(true);
    table_ = new QTableWidget(0, 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("端口"), QStringLiteral("网络地址")});
    table_->setAccessibleName(QStringLiteral("网络串口列表"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    auto* entryLabel = new QLabel(QStringLiteral("端口"), this);
    entry_ = new QComboBox(this);
    // The number goes in as item data, so add() gets 5 for "COM5" without taking the label apart.
    for (int n = 1; n <= PortEntries; ++n)
        entry_->addItem(QStringLiteral("COM%1").arg(n), n);
    entry_->setAccessibleName(entryLabel->text());
    entryLabel->setBuddy(entry_);
    auto* addressLabel = new QLabel(QStringLiteral("网络地址"), this);
    address_ = new QLineEdit(this);
    address_->setPlaceholderText(QStringLiteral("tcp://192.168.1.50:4001"));
    address_->setAccessibleName(addressLabel->text());
    addressLabel->setBuddy(address_);
    // A converter or serial server that hands each request back before the reply.
    echo_ = new QCheckBox(QStringLiteral("回显请求"), this);
    echo_->setAccessibleName(echo_->text());
    echo_->setToolTip(QStringLiteral("转换器或串口服务器先把每个请求原样发回，再转发应答"
                                     "（tcp:// 与 listen://，即 ?echo=1）"));
    add_ = new QPushButton(QStringLiteral("添加"), this);
    remove_ = new QPushButton(QStringLiteral("删除"), this);
    auto* close = new QDialogButtonBox(QDialogButtonBox::Close, this);

    auto* row = new QHBoxLayout;
    row->addWidget(entryLabel);
    row->addWidget(entry_);
    row->addWidget(addressLabel);
    row->addWidget(address_, 1);
    row->addWidget(echo_);
    row->addWidget(add_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(row);
    layout->addWidget(table_, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(remove_);
    bottom->addStretch(1);
    bottom->addWidget(close);
    layout->addLayout(bottom);

    connect(add_, &QPushButton::clicked, this, &NetworkPortsDialog::add);
    connect(address_, &QLineEdit::returnPressed, this, &NetworkPortsDialog::add);
    connect(remove_, &QPushButton::clicked, this, &NetworkPortsDialog::remove);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(table_, &QTableWidget::itemSelectionChanged, this,
            [this] { remove_->setEnabled(!table_->selectedItems().isEmpty()); });
    refresh();
}

// Rebuilds every row from the stored map. The keys are integers and QMap walks them in ascending
// order, so COM2 comes before COM10.
void NetworkPortsDialog::refresh()
{
    const QMap<int, QString> ports = networkPorts();
    table_->setRowCount(0);
    for (auto it = ports.cbegin(); it != ports.cend(); ++it) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        auto* entry = new QTableWidgetItem(QStringLiteral("COM%1").arg(it.key()));
        // remove() reads the number back from here, which leaves the label free to be just text.
        entry->setData(Qt::UserRole, it.key());
        table_->setItem(row, 0, entry);
        // A DTU's registration is a secret: it is kept, never shown.
        const auto port = parsePortName(it.value());
        table_->setItem(row, 1,
                        new QTableWidgetItem(std::holds_alternative<PortName>(port)
                                                 ? std::get<PortName>(port).text()
                                                 : it.value().section(u'?', 0, 0)));
    }
    // The new rows start unselected, so the button goes off here without waiting for a selection
    // signal.
    remove_->setEnabled(false);
}

void NetworkPortsDialog::add()
{
    QString address = address_->text().trimmed();
    if (echo_->isChecked() && !address.contains(QLatin1String("echo=")))
        address += (address.contains(u'?') ? u'&' : u'?') + QStringLiteral("echo=1");
    const auto port = parsePortName(address);
    // The address must pass both tests. On failure the field and the box keep their contents for
    // correction, and the message quotes the address only up to its '?', leaving the options out.
    if (!isNetworkPort(address) || !std::holds_alternative<PortName>(port)) {
        boxes_.show(QStringLiteral("“%1”不是 tcp://地址:端口、modbus-tcp://地址[:端口] 或 "
                                   "listen://[地址:]端口（回显只用于 tcp:// 与 listen://）。")
                        .arg(address.section(u'?', 0, 0)),
                    windowTitle(), MessageBoxes::Icon::Warning);
        return;
    }
    QMap<int, QString> ports = networkPorts();
    // A COM number has one address at most: inserting under a number already in the map replaces
    // its address without asking.
    ports.insert(entry_->currentData().toInt(), address);
    setNetworkPorts(ports);
    address_->clear();
    echo_->setChecked(false);
    refresh();
}

void NetworkPortsDialog::remove()
{
    const QList<QTableWidgetItem*> selected = table_->selectedItems();
    if (selected.isEmpty())
        return;
    QMap<int, QString> ports = networkPorts();
    // Selection is by row, so any selected cell gives the row, and column 0 of it holds the COM
    // number.
    ports.remove(table_->item(selected.first()->row(), 0)->data(Qt::UserRole).toInt());
    setNetworkPorts(ports);
    refresh();
}
