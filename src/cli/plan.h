#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <variant>

// One row of a commissioning plan: the sensor at station gets these parameters, then
// the address newStation.
struct PlanRow {
    int line = 0; // in the file, the header being line 1
    int station = 0;
    std::optional<int> newStation;
    QList<std::pair<int, QString>> parameters; // register, value as written in the plan
};

// A plan read from CSV text: a header naming the columns (station, new_station and
// any writable register names), then a row a sensor. Every row is checked before the
// first write: an unknown column, a station out of range, a new station given twice,
// a station an earlier row moves a sensor to, or a value the window would refuse is an
// error that names the line and column.
std::variant<QList<PlanRow>, QString> readPlan(const QString& text);
