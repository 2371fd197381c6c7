/*
 * Keeps the light of a zone's lamps apart from the sun's. What the lamps gave at each station is
 * read from JSON into LampsLight, then subtracted from a single reading by sunLux or from a
 * minute's exposure by sunOfMinute, in both cases no further than zero. A station without a
 * measurement has nothing subtracted, so lamplight there passes as daylight, which is what
 * zoneUnmeasuredWords tells the user.
 */
#include "control/zonelight.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

std::optional<double> LampsLight::meanAt(const QList<int>& stations) const
{
    // Stations without a measurement are left out of the count, not taken as dark: 8000 and 9000
    // lux at two of three stations give 8500, not 5667.
    double sum = 0;
    int n = 0;
    for (int s : stations)
        if (const auto it = lux.constFind(s); it != lux.cend()) {
            sum += *it;
            ++n;
        }
    return n > 0 ? std::optional(sum / n) : std::nullopt;
}

double sunLux(double lux, bool lampsOn, const LampsLight* lamps, int station)
{
    // With 8100 lux measured for the lamps, a reading of 8500 leaves 400 for the sun and one of
    // 8000 leaves 0.
    if (!lampsOn || !lamps)
        return lux;
    // A reading below what the lamps alone gave is noise about a dark sky, not less sun.
    return std::max(0.0, lux - lamps->lux.value(station, 0));
}

std::optional<SunMinute> sunOfMinute(std::span<const SpanRow> stations, double lampsOnSeconds,
                                     const LampsLight* lamps, const LightSettings& settings)
{
    SunMinute sum;
    int covered = 0;
    for (const SpanRow& row : stations) {
        const Exposure& e = row.light;
        // Keeps a station that saw nothing out of the mean, and the division by its seconds below
        // defined.
        if (e.seconds <= 0)
            continue;
        // The lamps stood on for their seconds of the minute; of those the station's
        // readings covered their share.
        const double lampSeconds = std::min(e.seconds, lampsOnSeconds * e.seconds / 60);
        const double lampLux = lamps ? lamps->lux.value(row.station, 0) : 0;
        // Lamps on for 30 s of a minute the station covered for 40 s count for 30 * 40 / 60 = 20
        // s; at 8100 lux that takes 162000 lux seconds off the exposure.
        const double luxSeconds = std::max(0.0, e.luxSeconds - lampLux * lampSeconds);
        // Divided by the seconds covered, not by 60, so a gap in the readings does not make the
        // minute look darker.
        sum.lux += luxSeconds / e.seconds;
        // Seconds not covered are not filled in: the minute's sum is what was seen.
        sum.mol += lightIntegral(luxSeconds, settings.sources.of(row.station).ppfdPerLux);
        ++covered;
    }
    if (covered == 0)
        return std::nullopt;
    // Each covered station weighs the same here, however few of the minute's seconds it saw.
    return SunMinute{sum.lux / covered, sum.mol / covered};
}

std::variant<QMap<QString, LampsLight>, QString> parseLampsLights(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("is not JSON: %1 at byte %2")
            .arg(error.errorString())
            .arg(error.offset);
    // A document without a "zones" object gives an empty map, not an error. The first bad zone or
    // station, on the other hand, refuses the whole document, so a caller never gets part of it.
    const QJsonObject zones = doc.object().value(QLatin1String("zones")).toObject();
    QMap<QString, LampsLight> out;
    for (auto z = zones.begin(); z != zones.end(); ++z) {
        const QJsonObject zone = z.value().toObject();
        LampsLight l;
        // A time written without an offset is read as local time.
        const QDateTime at =
            QDateTime::fromString(zone.value(QLatin1String("measured")).toString(), Qt::ISODate);
        if (!at.isValid())
            return QStringLiteral("zone %1 has no \"measured\" time").arg(z.key());
        l.measuredMs = at.toMSecsSinceEpoch();
        const QJsonObject stations = zone.value(QLatin1String("stations")).toObject();
        for (auto s = stations.begin(); s != stations.end(); ++s) {
            bool ok = false;
            const int station = s.key().toInt(&ok);
            const QJsonValue lux = s.value().toObject().value(QLatin1String("lux"));
            // Zero lux is accepted, for a station the lamps do not reach. A negative value would
            // add light to a reading when subtracted, so it is refused.
            if (!ok || station < 1 || station > 247 || !lux.isDouble() || lux.toDouble() < 0)
                return QStringLiteral("zone %1 station \"%2\" needs a station and its lux")
                    .arg(z.key(), s.key());
            l.lux.insert(station, lux.toDouble());
            // The spread is not required: a missing one reads as 0.
            l.spread.insert(station,
                            s.value().toObject().value(QLatin1String("spread")).toDouble());
        }
        out.insert(z.key(), l);
    }
    return out;
}

QByteArray lampsLightsJson(const QMap<QString, LampsLight>& zones)
{
    // A tenth of a lux is finer than any sensor of the family reads.
    const auto tenths = [](double lux) { return std::round(lux * 10) / 10; };
    QJsonObject all;
    for (auto z = zones.begin(); z != zones.end(); ++z) {
        QJsonObject stations;
        for (auto s = z->lux.begin(); s != z->lux.end(); ++s)
            stations.insert(
                QString::number(s.key()),
                QJsonObject{{QLatin1String("lux"), tenths(*s)},
                            {QLatin1String("spread"), tenths(z->spread.value(s.key()))}});
        // The local time is given its offset explicitly because ISODate writes none for plain
        // local time; with it the text names the same instant when read in another time zone.
        // Milliseconds are dropped.
        all.insert(
            z.key(),
            QJsonObject{
                {QLatin1String("measured"),
                 QDateTime::fromMSecsSinceEpoch(z->measuredMs)
                     .toOffsetFromUtc(QDateTime::fromMSecsSinceEpoch(z->measuredMs).offsetFromUtc())
                     .toString(Qt::ISODate)},
                {QLatin1String("stations"), stations}});
    }
    return QJsonDocument(QJsonObject{{QLatin1String("zones"), all}}).toJson();
}

QString lampsLightPath(const QString& configPath)
{
    // completeBaseName cuts at the last dot only, so "site.north.conf" gives
    // "site.north.lamps.json".
    const QFileInfo config(configPath);
    return config.dir().filePath(config.completeBaseName() + QStringLiteral(".lamps.json"));
}

QString zoneUnmeasuredWords(const ZoneSettings& z)
{
    return QStringLiteral("[zone %1]: the lamps' own light is not measured (lamps measure): what "
                          "they add at the stations counts as daylight%2")
        .arg(z.name, z.hasLightSum()
                         ? QStringLiteral(" in the light sum, and they come on at lamps-on-by only")
                         : QStringLiteral(", so lit lamps may put themselves out"));
}
