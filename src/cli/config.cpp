#include "cli/config.h"

#include <QFile>
#include <QFileDevice>
#include <optional>

namespace {

// A secret in a file that others may read is no secret.
std::optional<QString> openToOthers(const QFile& file)
{
    const QFileDevice::Permissions p = file.permissions();
    if (p & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return QStringLiteral("%1 holds a password but others may read it; make it readable by "
                              "its owner alone (chmod 600 %1)")
            .arg(file.fileName());
    return std::nullopt;
}

} // namespace

std::variant<WatchConfig, QString> readWatchConfig(const QString& path, const QStringList& options,
                                                   const QStringList& flags)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    WatchConfig config;
    int lineNumber = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq < 0 ? line : line.first(eq).trimmed();
        const QString value = eq < 0 ? QString() : line.sliced(eq + 1).trimmed();
        auto wrong = [&](const QString& why) {
            return QStringLiteral("%1, line %2: %3").arg(path).arg(lineNumber).arg(why);
        };
        if (eq < 0)
            return wrong(QStringLiteral("\"%1\" is not key = value").arg(line));
        if (key == "mqtt-user") {
            config.mqttUser = value;
        } else if (key == "mqtt-password") {
            config.mqttPassword = value;
        } else if (flags.contains(key)) {
            if (value == "yes" || value == "true")
                config.arguments << "--" + key;
            else if (value != "no" && value != "false")
                return wrong(QStringLiteral("%1 is yes or no").arg(key));
        } else if (options.contains(key)) {
            config.arguments << QStringLiteral("--%1=%2").arg(key, value);
        } else {
            return wrong(QStringLiteral("unknown key \"%1\"").arg(key));
        }
    }
    if (!config.mqttPassword.isEmpty())
        if (const auto why = openToOthers(file))
            return *why;
    return config;
}

bool readPasswordFile(const QString& path, QString* password, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    if (const auto why = openToOthers(file)) {
        *error = *why;
        return false;
    }
    *password = QString::fromUtf8(file.readLine()).trimmed();
    return true;
}
