/*
 * Sums minutes in one pass, adding to the last day while zone, output and date hold; rows out of
 * order would split a day in two.
 */
#include "record/outputdays.h"

QList<OutputDay> outputDays(const QList<OutputMinuteRow>& minutes, const DayClock& clock)
{
    QList<OutputDay> days;
    GrowDayCursor cursor;
    for (const OutputMinuteRow& m : minutes) {
        const QDate date = cursor.of(clock, m.startS).date;
        if (days.isEmpty() || days.last().zone != m.zone || days.last().output != m.output ||
            days.last().date != date)
            days << OutputDay{m.zone, m.output, date, 0, 0, std::nullopt};
        OutputDay& d = days.last();
        d.onSeconds += m.onSeconds;
        d.starts += m.starts;
        // Stays empty until some minute has energy, keeping unknown apart from zero.
        if (m.energyWh)
            d.energyWh = d.energyWh.value_or(0) + *m.energyWh;
    }
    return days;
}
