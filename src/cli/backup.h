#pragma once

#include "sensor/reading.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <variant>

// What a backup says it is.
inline const QString BackupFormat = QStringLiteral("qh74t20-backup");
inline constexpr int BackupFormatVersion = 1;

// A backup of a reading of all ten registers: the format, the tool and its version,
// the time, port, baud rate and station, and the registers by name.
QJsonObject backupOf(const Reading& reading, const QString& port, int baud);

// A backup as restore takes it: its station and baud rate, and the writable registers
// by their register number with the values the sensor is to hold.
struct Backup {
    int station = 0;
    int baud = 0;
    QList<std::pair<int, int>> parameters; // register, value
};

// The backup in a document, or why it is none ("not a backup", "the offset is not a
// number").
std::variant<Backup, QString> readBackup(const QByteArray& document);
