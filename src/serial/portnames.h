#pragma once

#include "sensor/serialbus.h"

#include <QMap>
#include <QString>
#include <QStringList>

// Which device the port entry "COMn" stands for. QH74T20_PORTS ("COM1=/dev/pts/4,
// COM3=tcp://192.168.1.50:4001") names it first (not on Windows), then the network
// ports mapped in the settings (networkPorts); an entry neither names is COMn itself
// on Windows, elsewhere the n-th port the system lists, USB adapters first. Empty when
// there is no such device.
QString deviceForPort(int n);

// The devices of the entries COM1 to COMcount, in order, from one listing of the
// system's ports; an entry without a device is empty.
QStringList devicesForPorts(int count);

// The stable names of serial devices: each link in folder (udev's /dev/serial/by-id,
// named after the adapter's maker, product and serial number) with the device it
// points at now. ttyUSB0 and ttyUSB1 swap when adapters are plugged in another
// order; a by-id name stays with its adapter.
struct StableName {
    QString link;
    QString device;
};
inline const QString ByIdFolder = QStringLiteral("/dev/serial/by-id");
QList<StableName> stableNames(const QString& folder = ByIdFolder);

// The entries mapped to network ports (tcp://, modbus-tcp://, listen://), as a virtual
// COM driver maps them, kept for the window and the command line alike.
QMap<int, QString> networkPorts();
void setNetworkPorts(const QMap<int, QString>& ports);

// The entries of QH74T20_PORTS that name no entry of the list ("COM1" to "COM25")
// or no device, as they are written; empty when all are well formed.
QStringList malformedPortEntries();

#ifndef Q_OS_WIN
// The order in which system ports stand for COM1, COM2, ...: USB adapters
// (ttyUSB*, ttyACM*) first, then the others, each group in numeric order.
QStringList orderedSystemPorts(QStringList names);
#endif
