#pragma once

#include "sensor/stationlist.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <optional>
#include <variant>

// A setting given for every station or for some, as [LIST:]VALUE ("sun", "3,7:hps",
// "1-4:22.5"): the last one that names a station is its own; without one, the one
// given for all; without that, the default.
template <typename T> class PerStation {
public:
    explicit PerStation(T fallback = T()) : fallback_(std::move(fallback)) {}

    void add(const QList<int>& stations, const T& value)
    {
        if (stations.isEmpty())
            all_ = value;
        else
            listed_.append({stations, value});
    }
    T of(int station) const
    {
        for (auto it = listed_.crbegin(); it != listed_.crend(); ++it)
            if (it->first.contains(station))
                return it->second;
        return all_.value_or(fallback_);
    }
    bool isGiven(int station) const
    {
        if (all_)
            return true;
        for (const auto& [stations, value] : listed_)
            if (stations.contains(station))
                return true;
        return false;
    }
    bool operator==(const PerStation&) const = default;

private:
    T fallback_;
    std::optional<T> all_;
    QList<std::pair<QList<int>, T>> listed_;
};

// The stations and the value of "[LIST:]VALUE": no stations for all of them. A LIST is
// taken only where the text before the first ':' is a station list, so that a value
// with colons of its own ("from=06:00") stays whole. What is wrong with it otherwise.
inline std::variant<std::pair<QList<int>, QString>, QString> splitPerStation(const QString& text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon > 0) {
        const auto stations = parseStationList(QStringView(text).first(colon));
        if (const auto* list = std::get_if<QList<int>>(&stations))
            return std::pair{*list, text.sliced(colon + 1)};
        const QString head = text.first(colon);
        if (head.contains(QRegularExpression(QStringLiteral("^[0-9,\\s-]+$"))))
            return englishText(std::get<StationListError>(stations));
    }
    return std::pair{QList<int>(), text};
}
