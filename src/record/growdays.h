#pragma once

#include "record/exposure.h"
#include "record/growday.h"
#include "record/recordstore.h"

#include <QList>

// The grow days of a clock as the store holds them. The store rolls up the days of the
// day start its writer ran with; a day asked for with another start (a grower who moved
// it, a history asked with --day-start) is made from the hours the store keeps for good,
// and, where the day starts within an hour, from that hour's minutes. An edge hour whose
// minutes are no longer kept counts by its share of the day: exact for light that held
// through the hour, an estimate otherwise.
StoreRows<DayRow> growDays(const RecordStore& store, const QList<int>& stations, const QDate& from,
                           const QDate& to, const DayClock& clock);
