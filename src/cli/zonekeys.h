#pragma once

#include "cli/config.h"
#include "control/zonesettings.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The keys of a configuration file's [zone NAME] section, as one table: a row says a
// key's name, its value's name, its help and its default, and where its value lands in
// the zone, parsed once. The help and the file's reader both read the table.
struct ZoneKeyRow {
    using Landing = std::function<std::optional<QString>(ZoneSettings&, const QString& value)>;

    QString name;
    QString valueName;
    QString help;
    QString defaultText; // empty: none
    Landing land;        // what is wrong with the value, or nothing
};

const QList<ZoneKeyRow>& zoneKeyTable();

// A zone from its section; what is wrong, with the line, otherwise: a name that could
// not go into a topic or a URL, a key no zone has, a value its row refuses. The zone on its own and
// the zones together are checked by checkZones once every section is read.
struct ZoneKeyError {
    int line = 0;
    QString why;
};
std::variant<ZoneSettings, ZoneKeyError> zoneFromSection(const ConfigFile::Section& section);
