/*
 * Turns the comma-separated text of a plan into rows, or into one message naming the line at
 * fault. The header is checked first, because the row loop looks cells up by column name and
 * relies on those names being known, unique and including station. Rows are then read from top to
 * bottom, with the new stations given so far carried along to catch clashes between rows. The
 * first error ends the reading, so a caller gets the whole plan or none of it.
 */
#include "cli/plan.h"

#include "modbus/requests.h"
#include "sensor/registers.h"
#include "sensor/serialbus.h"

#include <QHash>
#include <QStringList>

namespace {

// Empty text, text that is not a whole number and a number outside the station range all give
// nothing; the caller words the message.
std::optional<int> stationOf(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < FirstStation || n > LastStation)
        return std::nullopt;
    return n;
}

} // namespace

std::variant<QList<PlanRow>, QString> readPlan(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines)
        line.remove(u'\r');
    // Splitting an empty text still gives one empty line, so it is the blank first line that
    // catches an empty file.
    if (lines.isEmpty() || lines.first().trimmed().isEmpty())
        return QStringLiteral("line 1: no header; the first line names the columns, such as "
                              "station,new_station,range_coefficient");
    QStringList columns = lines.first().split(u',');
    for (QString& c : columns)
        c = c.trimmed();
    for (qsizetype c = 0; c < columns.size(); ++c) {
        const QString& name = columns[c];
        const bool known =
            name == "station" || name == "new_station" || writableRegisterNames().contains(name);
        if (!known)
            return QStringLiteral("line 1, column %1: unknown column \"%2\"; columns are station, "
                                  "new_station and the writable registers")
                .arg(c + 1)
                .arg(name);
        // indexOf finds the first place of a name: in "station,new_station,station" the third
        // column finds 0, not 2, and is refused.
        if (columns.indexOf(name) != c)
            return QStringLiteral("line 1: column \"%1\" is given twice").arg(name);
    }
    if (!columns.contains("station"))
        return QStringLiteral("line 1: no station column");

    QList<PlanRow> rows;
    QHash<int, int> newStations; // to the line that gives it
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty())
            continue;
        // Blank lines are skipped but still counted, so the number matches what an editor shows.
        const int line = int(i + 1);
        // A plain split without quoting: a comma always starts a new field, and a trailing one
        // adds an empty field to the count.
        QStringList cells = lines[i].split(u',');
        if (cells.size() != columns.size())
            return QStringLiteral("line %1: %2 fields, the header has %3")
                .arg(line)
                .arg(cells.size())
                .arg(columns.size());
        PlanRow row;
        row.line = line;
        auto error = [&](const QString& column, const QString& why) {
            return QStringLiteral("line %1, column %2: %3").arg(line).arg(column, why);
        };
        const QString stationText = cells[columns.indexOf("station")].trimmed();
        const auto station = stationOf(stationText);
        if (!station)
            return error("station", QStringLiteral("\"%1\" is not an address from %2 to %3")
                                        .arg(stationText)
                                        .arg(FirstStation)
                                        .arg(LastStation));
        row.station = *station;
        // The sensor that an earlier row moved there would be moved again.
        if (const auto earlier = newStations.constFind(*station); earlier != newStations.cend())
            return error("station", QStringLiteral("station %1 is the new station of line %2: "
                                                   "one sensor would be moved twice")
                                        .arg(*station)
                                        .arg(*earlier));
        // Order matters between rows: 5 to 7 followed by 7 to 9 is refused above, while 7 to 9
        // followed by 5 to 7 passes, as 7 is free by then.
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const QString cell = cells[c].trimmed();
            const QString& name = columns[c];
            // An empty cell adds nothing to the row.
            if (cell.isEmpty() || name == "station")
                continue;
            if (name == "new_station") {
                const auto target = stationOf(cell);
                if (!target)
                    return error(name, QStringLiteral("\"%1\" is not an address from %2 to %3")
                                           .arg(cell)
                                           .arg(FirstStation)
                                           .arg(LastStation));
                if (newStations.contains(*target))
                    return error(name,
                                 QStringLiteral("station %1 is given to two sensors").arg(*target));
                newStations.insert(*target, line);
                row.newStation = *target;
                continue;
            }
            const int reg = *registerOf(name);
            // Built only to learn whether the value would be refused; the row keeps the cell's
            // text, not the request.
            const Request write = parameterWrite(reg - FirstWritableRegister, cell, stationText);
            if (!write.accepted())
                return error(name, englishText(*write.refusal));
            row.parameters << std::pair{reg, cell};
        }
        rows << row;
    }
    if (rows.isEmpty())
        return QStringLiteral("the plan has no rows");
    return rows;
}
