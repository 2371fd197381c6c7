/*
 * Turns a configuration file into entries and named sections in one pass over its lines, giving
 * back either the whole result or the text of the first fault met, never both. Each key goes to
 * the list that the last section head opened, or to the file's own list before the first head.
 * Permissions are checked last, and only when a key that holds a secret was found; a password file
 * goes through the same check before its first line is read.
 */
#include "cli/config.h"

#include <QFile>
#include <QFileDevice>
#include <QRegularExpression>
#include <QUrl>
#include <optional>

namespace {

// A secret in a file that others may read is no secret.
std::optional<QString> openToOthers(const QFile& file, const char* what = "a password")
{
    const QFileDevice::Permissions p = file.permissions();
    if (p & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return QStringLiteral("%1 holds %2 but others may read it; make it readable by "
                              "its owner alone (chmod 600 %1)")
            .arg(file.fileName(), QLatin1String(what));
    return std::nullopt;
}

} // namespace

QString ConfigFile::wrong(int line, const QString& why) const
{
    return QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(why);
}

std::variant<ConfigFile, QString> readConfigFile(const QString& path, const QStringList& repeats)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    // A blank must stand before the mark: "x = a#b" keeps its value whole, while "x = a # b" is
    // cut to "x = a".
    static const QRegularExpression comment(QStringLiteral("\\s[#;].*$"));
    static const QRegularExpression head(
        QStringLiteral("^\\[\\s*([a-z][a-z-]*)\\s+(\\S+)\\s*\\]$"));
    ConfigFile config{path, {}, {}};
    QList<ConfigFile::Entry>* place = &config.entries;
    int lineNumber = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        ++lineNumber;
        QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        line.remove(comment);
        if (line.startsWith(u'[')) {
            const QRegularExpressionMatch m = head.match(line);
            if (!m.hasMatch())
                return config.wrong(
                    lineNumber,
                    QStringLiteral("\"%1\" is not a section's head, [KIND NAME]").arg(line));
            for (const ConfigFile::Section& s : config.sections)
                if (s.kind == m.captured(1) && s.name == m.captured(2))
                    return QStringLiteral("%1, lines %2 and %3: [%4 %5] is given twice")
                        .arg(path)
                        .arg(s.line)
                        .arg(lineNumber)
                        .arg(s.kind, s.name);
            config.sections << ConfigFile::Section{m.captured(1), m.captured(2), lineNumber, {}};
            // Appending a section may move the others in memory, so the pointer is set anew after
            // each append and never kept across one.
            place = &config.sections.last().entries;
            continue;
        }
        // Only the first = splits the line, so "url = a=b" gives the key url and the value a=b.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            return config.wrong(lineNumber, QStringLiteral("\"%1\" is not key = value").arg(line));
        const QString key = line.first(eq).trimmed();
        // The search stays within the present list, so the same key may stand once in each
        // section.
        for (const ConfigFile::Entry& e : *place)
            if (e.key == key && !repeats.contains(key))
                return QStringLiteral("%1, lines %2 and %3: \"%4\" is given twice")
                    .arg(path)
                    .arg(e.line)
                    .arg(lineNumber)
                    .arg(key);
        *place << ConfigFile::Entry{key, line.sliced(eq + 1).trimmed(), lineNumber};
    }
    QList<ConfigFile::Entry> all = config.entries;
    for (const ConfigFile::Section& s : config.sections)
        all << s.entries;
    // The key alone decides, whatever its value or section; a file without these three keys passes
    // with any permissions.
    for (const ConfigFile::Entry& e : all)
        if (const char* secret = e.key == QLatin1String("mqtt-password")   ? "a password"
                                 : e.key == QLatin1String("alarm-webhook") ? "a webhook's URL"
                                 : e.key == QLatin1String("api-token")     ? "the API's token"
                                                                           : nullptr)
            if (const auto why = openToOthers(file, secret))
                return *why;
    return config;
}

// Writes to password only on success and to error only on failure. Blanks around the password are
// lost, and an empty file gives an empty password with true.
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
