#pragma once

#include <QList>
#include <QString>
#include <variant>

// A configuration file of "key = value" lines ("port = /dev/ttyUSB0", "station =
// 1-12"), with blank lines, lines starting with # or ; and the rest of a line after a
// blank and # or ; left out. Which keys there are is the option table's business.
struct ConfigFile {
    struct Entry {
        QString key;
        QString value;
        int line = 0;
    };
    QString path;
    QList<Entry> entries;

    // "FILE, line N: why", as every complaint about the file is worded.
    QString wrong(int line, const QString& why) const;
};

// The entries of a configuration file; what is wrong with it otherwise: a line that
// is not key = value, a key given twice (but those of repeats, which may be given on
// several lines), or a password in a file that others may read.
std::variant<ConfigFile, QString> readConfigFile(const QString& path,
                                                 const QStringList& repeats = {});

// The first line of a file that holds a password, into password; refused, with why,
// like a configuration file when others may read it.
bool readPasswordFile(const QString& path, QString* password, QString* error);
