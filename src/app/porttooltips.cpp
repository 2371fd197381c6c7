/*
 * Lists the devices on a worker thread and writes them into the entries' tooltips back on the GUI
 * thread.
 */
#include "app/porttooltips.h"

#include "serial/portnames.h"

#include <QComboBox>
#include <QtConcurrent>

PortTooltips::PortTooltips(QComboBox* list) : QObject(list), list_(list)
{
    connect(&listing_, &QFutureWatcher<QStringList>::finished, this,
            [this] { apply(listing_.result()); });
}

void PortTooltips::refresh()
{
    if (listing_.isRunning())
        return;
    // Read here because the worker must not touch the widget.
    const int entries = list_->count();
    listing_.setFuture(QtConcurrent::run([entries] { return devicesForPorts(entries); }));
}

void PortTooltips::apply(const QStringList& devices)
{
    // Stops at the shorter of the two, as entries may have changed meanwhile.
    for (int i = 0; i < list_->count() && i < devices.size(); ++i)
        list_->setItemData(i, devices[i].isEmpty() ? QStringLiteral("(无设备)") : devices[i],
                           Qt::ToolTipRole);
    emit refreshed();
}
