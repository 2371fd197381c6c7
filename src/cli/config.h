#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

// What a configuration file for watch says: its options as arguments ("--port=
// /dev/ttyUSB0"), and the MQTT credentials, which only a file or the environment may
// hold, never the command line.
struct WatchConfig {
    QStringList arguments;
    QString mqttUser;
    QString mqttPassword;
};

// A configuration file of "key = value" lines, one key per long option of watch
// ("port = /dev/ttyUSB0", "station = 1-12", "mqtt = mqtt://broker"), with blank lines
// and lines starting with # or ; left out; a flag is "yes" or "no". A file that holds
// a password may not be readable by anyone but its owner. What is wrong, with its
// line, otherwise.
std::variant<WatchConfig, QString> readWatchConfig(const QString& path, const QStringList& options,
                                                   const QStringList& flags);

// The first line of a file that holds a password, into password; refused, with why,
// like a configuration file when others may read it.
bool readPasswordFile(const QString& path, QString* password, QString* error);
