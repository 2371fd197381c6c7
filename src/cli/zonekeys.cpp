/*
 * Reads one zone section of the configuration file into a ZoneSettings, driven by a table of keys.
 * rows() builds the table, where small factories such as luxInto() and spanInto() bind a member of
 * ZoneSettings to a parser and its range. zoneFromSection() checks the section's name, then finds
 * the row of each entry and runs its landing, which stores the value or returns what is wrong with
 * it. The first refusal ends the reading with the line it stands on; keys not given keep what
 * ZoneSettings starts with.
 */
#include "cli/zonekeys.h"

#include "judge/duration.h"
#include "sensor/stationlist.h"

#include <QRegularExpression>
#include <QTime>

namespace {

using Landing = ZoneKeyRow::Landing;

// The pointer to member lets one parser serve several lux levels, each row naming where its value
// goes. Both ends of the range are accepted: 0 and 200000 pass, while -1 is refused and leaves the
// field as it was. The lambda captures the pointer by value, since it lives on in the table after
// this call.
Landing luxInto(std::optional<double> ZoneSettings::*field)
{
    return [field](ZoneSettings& z, const QString& v) -> std::optional<QString> {
        bool ok = false;
        const double lux = v.toDouble(&ok);
        if (!ok || lux < 0 || lux > 200'000)
            return QStringLiteral("takes lux from 0 to 200000, not \"%1\"").arg(v);
        z.*field = lux;
        return std::nullopt;
    };
}

// Keeps a duration in seconds, from leastS to 604800 (seven days), both included. The averaging
// delays pass 1 and so refuse a span of zero; the minimum on, off and cycle times pass 0, which
// lets zero through.
Landing spanInto(qint64 ZoneSettings::*field, qint64 leastS)
{
    return [=](ZoneSettings& z, const QString& v) -> std::optional<QString> {
        const auto s = parseDuration(v);
        if (!s || *s < leastS || *s > 7 * 86400)
            return QStringLiteral("takes a duration from %1 to 7d (90s, 10m, 2h), not \"%2\"")
                .arg(durationWords(leastS), v);
        z.*field = *s;
        return std::nullopt;
    };
}

// The address parser's message is handed on as it is, so it has to read well after the key's name,
// which zoneFromSection() puts before it.
Landing outputInto(std::optional<OutputAddress> ZoneSettings::*field)
{
    return [field](ZoneSettings& z, const QString& v) -> std::optional<QString> {
        auto parsed = parseOutputAddress(v);
        if (const QString* why = std::get_if<QString>(&parsed))
            return *why;
        z.*field = std::get<OutputAddress>(parsed);
        return std::nullopt;
    };
}

// In MQTT + and # are wildcards: a topic with one could match many switches, so it is refused, as
// empty text is.
Landing textInto(QString ZoneSettings::*field)
{
    return [field](ZoneSettings& z, const QString& v) -> std::optional<QString> {
        if (v.isEmpty() || v.contains(u'+') || v.contains(u'#'))
            return QStringLiteral("takes one topic, without wildcards, not \"%1\"").arg(v);
        z.*field = v;
        return std::nullopt;
    };
}

// Kept as UTF-8 bytes and not trimmed here, so spaces left in the value by the file's reader are
// part of the payload.
Landing payloadInto(QByteArray ZoneSettings::*field)
{
    return [field](ZoneSettings& z, const QString& v) -> std::optional<QString> {
        if (v.isEmpty())
            return QStringLiteral("takes a payload, not nothing");
        z.*field = v.toUtf8();
        return std::nullopt;
    };
}

// Words are compared exactly, case included: for mode, "Live" is refused with "is advisory or
// live, not "Live"". The words are captured by value because the landing outlives this call.
template <typename E> Landing wordInto(E ZoneSettings::*field, QList<std::pair<QString, E>> words)
{
    return [=](ZoneSettings& z, const QString& v) -> std::optional<QString> {
        QStringList names;
        for (const auto& [word, value] : words) {
            if (word == v) {
                z.*field = value;
                return std::nullopt;
            }
            names << word;
        }
        // Reached only when no word matched, so names holds the whole list: three words give "is
        // window, off or hold". takeLast() needs an entry, so a row must not pass an empty list.
        const QString last = names.takeLast();
        return QStringLiteral("is %1 or %2, not \"%3\"")
            .arg(names.join(QStringLiteral(", ")), last, v);
    };
}

// A new key needs a row here and a member to land in; the reader then finds it by name. The
// default text is for show: a key left out runs no landing, so the value in force is the one
// ZoneSettings starts with, and the two must be kept equal. The durations take their text from
// ZoneSettings constants for that reason.
QList<ZoneKeyRow> rows()
{
    const QString delay = durationWords(ZoneSettings::DefaultDelayS);
    return {
        {"stations",
         "list",
         "The sensors that judge the zone; its light is the mean of those believed.",
         {},
         [](ZoneSettings& z, const QString& v) -> std::optional<QString> {
             const auto stations = parseStationList(v);
             if (const auto* error = std::get_if<StationListError>(&stations))
                 return englishText(*error);
             z.stations = std::get<QList<int>>(stations);
             return std::nullopt;
         }},
        {"lamps",
         "output",
         "Where the lamps are switched: modbus:STATION/coil/N, modbus:STATION/register/N or "
         "mqtt:TOPIC.",
         {},
         outputInto(&ZoneSettings::lamps)},
        {"shade",
         "output",
         "Where the shade screen is switched (on: closed), as lamps.",
         {},
         outputInto(&ZoneSettings::shade)},
        {"lamps-window",
         "HH:MM-HH:MM",
         "The photoperiod in local time; outside it the lamps are never on.",
         {},
         [](ZoneSettings& z, const QString& v) -> std::optional<QString> {
             // Assigned before the check: a refused value empties the window, but
             // zoneFromSection() then drops the whole zone with it.
             z.lampsWindow = parseDayWindow(v);
             if (!z.lampsWindow)
                 return QStringLiteral("takes HH:MM-HH:MM (18:00-02:00 crosses midnight, "
                                       "00:00-24:00 is the whole day), not \"%1\"")
                     .arg(v);
             return std::nullopt;
         }},
        {"lamps-on-below",
         "lux",
         "The lamps go on when the zone's mean is below it.",
         {},
         luxInto(&ZoneSettings::lampsOnBelow)},
        {"lamps-off-above",
         "lux",
         "The lamps go off when the mean is above it.",
         {},
         luxInto(&ZoneSettings::lampsOffAbove)},
        {"lamps-delay", "duration", "The span the lamps' mean is taken over.", delay,
         spanInto(&ZoneSettings::lampsDelayS, 1)},
        {"shade-close-above",
         "lux",
         "The shade closes when the zone's mean is above it.",
         {},
         luxInto(&ZoneSettings::shadeCloseAbove)},
        {"shade-open-below",
         "lux",
         "The shade opens when the mean is below it.",
         {},
         luxInto(&ZoneSettings::shadeOpenBelow)},
        {"shade-delay", "duration", "The span the shade's mean is taken over.", delay,
         spanInto(&ZoneSettings::shadeDelayS, 1)},
        {"shade-min-cycle", "duration", "At most one move of the shade in this time.",
         durationWords(ZoneSettings::DefaultShadeMinCycleS),
         spanInto(&ZoneSettings::shadeMinCycleS, 0)},
        {"lamps-min-off", "duration",
         "The restrike lockout: off at least this long before they go on again (HPS 3m at least, "
         "metal halide 15m to 20m).",
         durationWords(ZoneSettings::DefaultLampsMinOffS),
         spanInto(&ZoneSettings::lampsMinOffS, 0)},
        {"lamps-min-on", "duration", "On at least this long before the rules switch them off.",
         durationWords(ZoneSettings::DefaultLampsMinOnS), spanInto(&ZoneSettings::lampsMinOnS, 0)},
        {"lamps-max-starts", "n",
         "Starts a grow day at most; past them the lamps stay as they are.",
         QString::number(ZoneSettings::DefaultLampsMaxStarts),
         [](ZoneSettings& z, const QString& v) -> std::optional<QString> {
             bool ok = false;
             // toInt() takes whole numbers only, so 2.5 is refused just as 0 and 101 are.
             const int n = v.toInt(&ok);
             if (!ok || n < 1 || n > 100)
                 return QStringLiteral("must be 1 to 100, not \"%1\"").arg(v);
             z.lampsMaxStarts = n;
             return std::nullopt;
         }},
        {"lamp-watts",
         "watts",
         "The lamps' total power, for kWh.",
         {},
         [](ZoneSettings& z, const QString& v) -> std::optional<QString> {
             bool ok = false;
             const double w = v.toDouble(&ok);
             if (!ok || w <= 0 || w > 10'000'000)
                 return QStringLiteral("takes watts above 0, not \"%1\"").arg(v);
             z.lampWatts = w;
             return std::nullopt;
         }},
        {"dli-target",
         "mol",
         "The light sum each grow day is brought to, mol/m²/d; the lamps then follow it, not "
         "their levels.",
         {},
         [](ZoneSettings& z, const QString& v) -> std::optional<QString> {
             bool ok = false;
             // Read with a decimal point whatever the system's locale: 17.5 passes, 17,5 does not.
             const double mol = v.toDouble(&ok);
             if (!ok || mol <= 0 || mol > 100)
                 return QStringLiteral("takes mol/m²/d above 0 and at most 100, not \"%1\"").arg(v);
             z.dliTarget = mol;
             return std::nullopt;
         }},
        {"lamps-on-by",
         "HH:MM",
         "With dli-target: the lamps come on by then if the target is not met, whatever the "
         "sum foresees.",
         {},
         [](ZoneSettings& z, const QString& v) -> std::optional<QString> {
             // A QTime has no hour 24, so 24:00 is refused here though lamps-window takes it as an
             // end.
             const QTime t = QTime::fromString(v, QStringLiteral("HH:mm"));
             if (!t.isValid())
                 return QStringLiteral("takes a time of day, HH:MM, not \"%1\"").arg(v);
             z.lampsOnBy = t;
             return std::nullopt;
         }},
        {"sun-credit", "none|recent",
         "With dli-target: the sun counted on to the window's end; none (the lamps alone can "
         "make up what is missing), or a cautious share of what the zone's last 7 days brought.",
         sunCreditKey(SunCredit::None),
         wordInto(&ZoneSettings::sunCredit,
                  {{"none", SunCredit::None}, {"recent", SunCredit::Recent}})},
        {"lamps-light-source",
         "source",
         "With dli-target: the lamps' light, by name or PPFD per lux, as --light-source takes it.",
         {},
         [](ZoneSettings& z, const QString& v) -> std::optional<QString> {
             z.lampsLightSource = lightSource(v);
             if (!z.lampsLightSource)
                 return QStringLiteral("is %1, not \"%2\"").arg(lightSourceNames(), v);
             return std::nullopt;
         }},
        {"mode", "advisory|live",
         "advisory decides, shows and records and writes nothing; live writes.",
         zoneModeKey(ZoneMode::Advisory),
         wordInto(&ZoneSettings::mode,
                  {{"advisory", ZoneMode::Advisory}, {"live", ZoneMode::Live}})},
        {"fallback", "window|off|hold",
         "The lamps while no station is believed or an output is in fault: through the window, "
         "off, or as they are.",
         zoneFallbackKey(ZoneFallback::Window),
         wordInto(&ZoneSettings::fallback, {{"window", ZoneFallback::Window},
                                            {"off", ZoneFallback::Off},
                                            {"hold", ZoneFallback::Hold}})},
        {"lamps-state-topic",
         "topic",
         "With mqtt: lamps, where the switch says it switched.",
         {},
         textInto(&ZoneSettings::lampsStateTopic)},
        {"shade-state-topic",
         "topic",
         "With mqtt: shade, likewise.",
         {},
         textInto(&ZoneSettings::shadeStateTopic)},
        {"mqtt-payload-on", "text", "What on is on a command and a state topic.", "ON",
         payloadInto(&ZoneSettings::payloadOn)},
        {"mqtt-payload-off", "text", "What off is.", "OFF", payloadInto(&ZoneSettings::payloadOff)},
        {"mqtt-confirm-within", "duration", "A switch's state must be said within this time.",
         durationWords(ZoneSettings::DefaultConfirmS), spanInto(&ZoneSettings::confirmS, 1)},
    };
}

} // namespace

// Built on the first call, once even if several threads ask together. The list is const, so the
// reference and pointers to its rows stay good.
const QList<ZoneKeyRow>& zoneKeyTable()
{
    static const QList<ZoneKeyRow> table = rows();
    return table;
}

std::variant<ZoneSettings, ZoneKeyError> zoneFromSection(const ConfigFile::Section& section)
{
    // ASCII letters only, and no empty name: "bench-1" passes, "bench 1" does not.
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    if (!name.match(section.name).hasMatch())
        return ZoneKeyError{section.line,
                            QStringLiteral("a zone's name is 1 to 32 letters, digits, - and _, "
                                           "not \"%1\"")
                                .arg(section.name)};
    ZoneSettings z;
    z.name = section.name;
    z.line = section.line;
    for (const ConfigFile::Entry& k : section.entries) {
        const ZoneKeyRow* row = nullptr;
        // Keys are matched with their case. The scan does not stop at a match and would keep the
        // last one, so a key must have a single row.
        for (const ZoneKeyRow& r : zoneKeyTable())
            if (r.name == k.key)
                row = &r;
        if (!row)
            return ZoneKeyError{k.line, QStringLiteral("unknown key \"%1\" of a zone").arg(k.key)};
        // The reason is worded to follow the key: -5 gives "lamps-on-below takes lux from 0 to
        // 200000, not "-5"". It carries the entry's line, not the section's.
        if (const auto why = row->land(z, k.value))
            return ZoneKeyError{k.line, k.key + u' ' + *why};
    }
    // Each value has passed by itself; levels that contradict each other are not compared here.
    return z;
}
