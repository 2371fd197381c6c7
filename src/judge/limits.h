#pragma once

#include <QString>
#include <QTime>
#include <optional>
#include <variant>

// A station's limits, as building automation judges them: off-normal once its
// illuminance has stayed beyond high (or low) for the delay; back to normal only once it
// has stayed inside by the deadband for the delay, so that a value that wavers at a
// limit says nothing. A limit may hold only between from and to, local time of day
// ("lights due on 06:00-22:00: at least 5000 lux" finds a failed lamp); past midnight
// when from is later than to.
struct Limits {
    std::optional<double> high;
    std::optional<double> low;
    double deadband = 0;
    qint64 delayS = 0;
    std::optional<QTime> from;
    std::optional<QTime> to;

    bool holdsAt(QTime local) const;
    bool operator==(const Limits&) const = default;
};

// "high=LUX,low=LUX,deadband=LUX,delay=DURATION[,from=HH:MM,to=HH:MM]", high or low or
// both; what is wrong with it otherwise.
std::variant<Limits, QString> parseLimits(const QString& text);
