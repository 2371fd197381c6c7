#pragma once

#include "record/growday.h"
#include "record/recordstore.h"

#include <QList>
#include <QString>
#include <optional>

// A zone's output over a grow day: the hours it stood on, its starts, and the energy
// its lamps took where their power was known for some of its minutes.
struct OutputDay {
    QString zone;
    QString output;
    QDate date;
    double onSeconds = 0;
    int starts = 0;
    std::optional<double> energyWh;
    bool operator==(const OutputDay&) const = default;
};

// The minutes (in the store's order: zone, output, time) summed by grow day.
QList<OutputDay> outputDays(const QList<OutputMinuteRow>& minutes, const DayClock& clock);
