#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <variant>

// What is wrong with a station list, and the part of it that is.
struct StationListError {
    enum Kind {
        Empty,      // nothing listed
        NotAnItem,  // neither an address nor a range of them
        OutOfRange, // an address outside FirstStation..LastStation
        Backwards,  // a range whose end is below its start
        Twice,      // an address listed more than once
    };
    Kind kind = Empty;
    QString part;
};

// A list of stations, one syntax everywhere: addresses and ranges separated by
// commas, "1-10,17,42", each from 1 to 250 and each station once, in the order listed.
std::variant<QList<int>, StationListError> parseStationList(QStringView text);

// What the window says of the fault, in Chinese.
QString windowText(const StationListError& error);
// What the command line says of it.
QString englishText(const StationListError& error);
