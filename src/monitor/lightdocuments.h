#pragma once

#include "record/lightrecord.h"

#include <QJsonObject>
#include <QList>
#include <QUrlQuery>
#include <variant>

// /api/history: the light record as the status page's charts read it, dense, a value
// for every minute, hour or day of the span and null where the record has none, so
// that a gap is drawn as a gap and the stations share one time axis.
//   ?every=minute&hours=24   minute means with their least and most (hours 1 to 72)
//   ?every=hour&hours=168    the same by the hour (hours 1 to 1488)
//   ?every=day&days=14       each grow day's daily light integral, coverage and target
//                            (days 1 to 400)
//   &station=LIST            the stations, all watched ones by default
// The labels are the watch's local time, the site's, whatever the browser's zone.
struct HistoryQuery {
    enum class Every { Minute, Hour, Day };
    Every every = Every::Minute;
    int span = 24; // hours, or days
    QList<int> stations;
    bool operator==(const HistoryQuery&) const = default;
};

// The query the URL asks for; what is wrong with it otherwise.
std::variant<HistoryQuery, QString> historyQuery(const QUrlQuery& url, const QList<int>& watched);
// The document, or the store's words when it could not be read: of the record's store (a
// reader's own connection to it) and what the record held in memory when asked.
std::variant<QJsonObject, QString> historyDocument(const RecordStore& store,
                                                   const RecordSnapshot& record,
                                                   const HistoryQuery& query, qint64 nowS);
