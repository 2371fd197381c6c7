#pragma once

// A SQLite file damaged as a failing disk leaves one: every page after the first (the
// header and the schema, so that it still opens) overwritten.

#include <QByteArray>
#include <QFile>
#include <QString>

inline bool damageAfterTheFirstPage(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || f.size() <= 4096)
        return false;
    f.seek(4096);
    return f.write(QByteArray(int(f.size() - 4096), '\xa5')) == f.size() - 4096;
}
