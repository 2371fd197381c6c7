/*
 * Parses a station list and words its faults in Chinese or English. Parsing stops at the first
 * fault and returns that alone, with the offending part, never a partial list. The two text
 * functions turn the same error into a sentence, so a new kind needs a case in both.
 */
#include "sensor/stationlist.h"

#include "sensor/serialbus.h"

#include <QRegularExpression>
#include <QSet>

std::variant<QList<int>, StationListError> parseStationList(QStringView text)
{
    // Six digits at most keep toInt from overflowing: "999999" is out of range, while "1234567" is
    // not an item at all.
    static const QRegularExpression item(
        QStringLiteral("^\\s*(\\d{1,6})\\s*(?:-\\s*(\\d{1,6})\\s*)?$"));
    QList<int> stations;
    QSet<int> seen;
    if (text.trimmed().isEmpty())
        return StationListError{StationListError::Empty, QString()};
    // Empty parts are kept, so "1,,2" and a trailing comma give NotAnItem with an empty part.
    for (QStringView part : text.split(u',')) {
        const QString p = part.trimmed().toString();
        const QRegularExpressionMatch m = item.match(p);
        if (!m.hasMatch())
            return StationListError{StationListError::NotAnItem, p};
        const int first = m.captured(1).toInt();
        const int last = m.hasCaptured(2) ? m.captured(2).toInt() : first;
        // Both ends are checked before the range is walked, which bounds the loop below; "300-5"
        // is therefore OutOfRange, not Backwards.
        for (int station : {first, last})
            if (station < FirstStation || station > LastStation)
                return StationListError{StationListError::OutOfRange, p};
        if (last < first)
            return StationListError{StationListError::Backwards, p};
        for (int station = first; station <= last; ++station) {
            // In "1-5,3" the second 3 is refused, and the error names the address rather than the
            // item.
            if (seen.contains(station))
                return StationListError{StationListError::Twice, QString::number(station)};
            seen.insert(station);
            stations << station;
        }
    }
    return stations;
}

QString windowText(const StationListError& e)
{
    switch (e.kind) {
    case StationListError::Empty:
        return QStringLiteral("请填写站号，例如 1-10,17,42。");
    case StationListError::NotAnItem:
        return QStringLiteral("站号中的“%1”既不是地址也不是范围（例如 1-10,17,42）。").arg(e.part);
    case StationListError::OutOfRange:
        // The part has matched the item pattern by now, so it holds no % sign that the later arg
        // calls could fill.
        return QStringLiteral("站号中的“%1”超出范围，地址应为 %2-%3。")
            .arg(e.part)
            .arg(FirstStation)
            .arg(LastStation);
    case StationListError::Backwards:
        return QStringLiteral("站号中的范围“%1”起点大于终点。").arg(e.part);
    case StationListError::Twice:
        return QStringLiteral("站号中地址 %1 出现了不止一次。").arg(e.part);
    }
    // Reached only with a kind outside the enum.
    return QString();
}

QString englishText(const StationListError& e)
{
    switch (e.kind) {
    case StationListError::Empty:
        return QStringLiteral(
            "the station list is empty; give addresses and ranges such as 1-10,17,42");
    case StationListError::NotAnItem:
        return QStringLiteral("\"%1\" in the station list is neither an address nor a range "
                              "(such as 1-10,17,42)")
            .arg(e.part);
    case StationListError::OutOfRange:
        return QStringLiteral("\"%1\" in the station list is out of range; addresses are %2-%3")
            .arg(e.part)
            .arg(FirstStation)
            .arg(LastStation);
    case StationListError::Backwards:
        return QStringLiteral("the range \"%1\" in the station list runs backwards").arg(e.part);
    case StationListError::Twice:
        return QStringLiteral("station %1 is listed more than once").arg(e.part);
    }
    return QString();
}
