#pragma once

#include <QList>
#include <QString>
#include <variant>

// A configuration file of "key = value" lines ("port = /dev/ttyUSB0", "station =
// 1-12"), with blank lines, lines starting with # or ; and the rest of a line after a
// blank and # or ; left out. A line "[KIND NAME]" begins a section, whose keys are the
// lines up to the next ("[zone bench-1]"): one thing of many of a kind, each of its own
// name. Which keys and kinds there are is the option tables' business.
struct ConfigFile {
    struct Entry {
        QString key;
        QString value;
        int line = 0;
    };
    struct Section {
        QString kind;
        QString name;
        int line = 0;
        QList<Entry> entries;
    };
    QString path;
    QList<Entry> entries; // before the first section
    QList<Section> sections;

    // "FILE, line N: why", as every complaint about the file is worded.
    QString wrong(int line, const QString& why) const;
};

// The entries of a configuration file; what is wrong with it otherwise: a line that
// is not key = value or a section's head, a key given twice in one place (but those of
// repeats, which may be given on several lines), a section given twice, or a password
// in a file that others may read.
std::variant<ConfigFile, QString> readConfigFile(const QString& path,
                                                 const QStringList& repeats = {});

// The first line of a file that holds a password, into password; refused, with why,
// like a configuration file when others may read it.
bool readPasswordFile(const QString& path, QString* password, QString* error);
