/*
 * Holds the tables of commands and options, and turns the text of an option into a value in
 * CliArgs. Each option row carries its commands, help, defaults and bounds, and a landing that
 * says where the value goes. A caller finds a row by name and command with optionFor or
 * configKeyFor and then calls land, which returns nothing on success and an error text otherwise.
 * Error texts carry %1 for the option's name until land fills it in, so a landing that builds its
 * own text has to leave that marker standing.
 */
#include "cli/options.h"

#include "cli/commands.h"
#include "cli/config.h"
#include "cli/session.h"
#include "judge/duration.h"
#include "judge/limits.h"
#include "judge/stationjudge.h"
#include "line/endpoint.h"
#include "monitor/mqttsettings.h"
#include "monitor/webhooktarget.h"
#include "record/lightrecord.h"
#include "record/lightsource.h"
#include "sensor/perstation.h"
#include "sensor/registers.h"
#include "sensor/stationlist.h"

#include "server/busserver.h"
#include <QUrl>
#include <cmath>

namespace {

// "a, b or c", or with "and".
QString listed(const QStringList& items, const QString& last = QStringLiteral("or"))
{
    // Joins all but the last item with commas and sets the word before the last. It needs two
    // items or more: one alone would come out with the word in front of it, and an empty list has
    // no last item to take.
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + u' ' + last + u' ' +
           items.last();
}

// Built from SensorBauds, so that the help and the error texts follow that list when it changes.
QString baudsListed(const QString& last = QStringLiteral("or"))
{
    QStringList rates;
    for (int baud : SensorBauds)
        rates << QString::number(baud);
    return listed(rates, last);
}

std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    // Spaces around the number are allowed, but the rest must be a whole decimal number: " 42 "
    // gives 42, while "7.5", "42x", an empty text and a number too large for 64 bits give none.
    const qint64 n = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<int> sensorBaud(const QString& text)
{
    const auto baud = wholeNumber(text);
    if (!baud || !SensorBauds.contains(int(*baud)))
        return std::nullopt;
    return int(*baud);
}

// The commands that share the options of a line and its sensors. Scan is not among them and is
// added in rows() where an option fits it too. Ports, History and Control stay out, as they take
// no --port.
const Commands Line = {Command::Read,    Command::Watch,      Command::Identify,
                       Command::Set,     Command::Address,    Command::Backup,
                       Command::Restore, Command::Commission, Command::Lamps};
// These two poll a list of stations and so take --station as a list; the other commands in Line
// take it as one address.
const Commands Bus = {Command::Watch, Command::Identify};
const Commands Watch = {Command::Watch};
// Both can write to the record, a watch as it runs and history with --import, so both take the
// option that says how long minutes are kept.
const Commands Record = {Command::Watch, Command::History};
// What the light record is read by: a replay reads it as history does.
const Commands ReadsRecord = {Command::Watch, Command::History, Command::Control, Command::Lamps};

// "[LIST:]VALUE", the value checked by valid: each given lands in turn into field.
// A [LIST:]VALUE option: land(args, stations, value) once the value is good.
CustomLanding perStation(std::function<bool(CliArgs&, const QList<int>&, const QString&)> land,
                         QString expected)
{
    // The lambda holds copies of land and expected, because it is called long after perStation has
    // returned. The split gives either the stations with the text after them, or an error as a
    // string.
    return [=](CliArgs& a, const QString& v) -> std::optional<QString> {
        const auto split = splitPerStation(v);
        if (const QString* wrong = std::get_if<QString>(&split))
            return QStringLiteral("%1: ") + *wrong;
        const auto& [stations, value] = std::get<std::pair<QList<int>, QString>>(split);
        // Giving %1 as its own replacement keeps that marker for land, while %2 and %3 are filled
        // in the same pass. Separate arg calls would not do: arg fills the lowest marker left, so
        // the expected form would land where the option's name belongs.
        if (!land(a, stations, value))
            return QStringLiteral("%1 takes [LIST:]%2, not \"%3\"")
                .arg(QStringLiteral("%1"), expected, v);
        return std::nullopt;
    };
}

bool landTarget(CliArgs& a, const QList<int>& stations, const QString& text)
{
    bool ok = false;
    const double mol = text.toDouble(&ok);
    // The lower end is open and the upper one closed: 0 is refused, 0.5 and 100 are taken, 100.1
    // is refused. Returning false leaves the targets as they were, and perStation then writes the
    // error text.
    if (!ok || mol <= 0 || mol > 100)
        return false;
    // Added to the targets already there, as the option may be given several times, each time for
    // its own stations.
    a.record.light.targets.add(stations, mol);
    return true;
}

// An address to listen at, [ADDR:]PORT as every address is written (line/endpoint.h).
CustomLanding listenAt(PartField<std::optional<Endpoint>> field)
{
    return [field](CliArgs& a, const QString& v) -> std::optional<QString> {
        // The field is set before it is tested, so a text that does not parse clears an address
        // given earlier. --http and --prometheus land in the same field, so the later of the two
        // counts.
        field(a) = parseEndpoint(v, {0, true});
        if (!field(a))
            return QStringLiteral("%1 takes [ADDR:]PORT (PORT, 127.0.0.1:PORT, localhost:PORT, "
                                  "[::1]:PORT), not \"%2\"")
                .arg(QStringLiteral("%1"), v);
        return std::nullopt;
    };
}

Commands allBut(const Commands& commands, const Commands& except)
{
    // Keeps the order of the first list. Line without Bus leaves Read, Set, Address, Backup,
    // Restore, Commission and Lamps, which are the commands of the --station row that takes a
    // single address.
    Commands rest;
    for (Command c : commands)
        if (!except.contains(c))
            rest << c;
    return rest;
}

QList<OptionRow> rows()
{
    // Given to a row's bounds as its message, this takes the place of the text landNumber would
    // build. Its numbers are written out by hand, so they have to be kept in step with
    // FirstStation and LastStation.
    const char* address = "%1 must be an address from 1 to 250";
    // Scan works on the line too and shares its port, timeout and output options, but it has no
    // --station: --from and --to set the addresses it sweeps.
    const Commands commandsOfALine = Line + Commands{Command::Scan};
    // The order of the rows is the order in which optionsOf lists the names. Help or a default
    // given with a list of commands is for those commands, and one without a list is the fallback
    // for the others. Rows of the same name, such as the two for "count" or the three for
    // "station", must have no command in common, because a lookup stops at the first match and the
    // later row would not be found.
    return {
        OptionRow("port", "port", commandsOfALine, &CliArgs::port)
            .withHelp("Device path (?rs485=1: the kernel's RS-485 mode, RTS on send), COMn as "
                      "the window maps it, tcp://HOST:PORT (a serial server), "
                      "modbus-tcp://HOST[:PORT] (a Modbus TCP gateway) or "
                      "listen://[ADDR:]PORT (a DTU dials in).")
            .defaultsTo("COM1")
            .inConfig(),
        OptionRow("dtu-id", "text", commandsOfALine, &CliArgs::dtuId)
            .withHelp("With --port listen://: a DTU's connection must begin with TEXT, its "
                      "registration; another is refused.")
            .inConfig(),
        OptionRow("dtu-heartbeat", "text", commandsOfALine, &CliArgs::dtuHeartbeat)
            .withHelp("With --port listen://: the DTU's heartbeat, taken out wherever it comes "
                      "between frames.")
            .inConfig(),
        OptionRow("baud", "baud", commandsOfALine,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // Bounds could not express this check: the rates are separate values, and a
                      // number between two of them must be refused.
                      const auto baud = sensorBaud(v);
                      if (!baud)
                          return "%1 must be " + baudsListed();
                      a.baud = *baud;
                      return std::nullopt;
                  }))
            .withHelp({Command::Restore}, baudsListed() + ".")
            .withHelp({Command::Scan},
                      "Over a network port, the rate its server's line is set to, the "
                      "one rate swept.")
            .withHelp(baudsListed() + "; over a network port, the rate the far line is set to "
                                      "on its server.")
            .saysDefault({Command::Restore}, "the backup's")
            .defaultsTo("9600")
            .inConfig(),
        OptionRow("station", "list", Bus,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      const auto stations = parseStationList(v);
                      if (const auto* error = std::get_if<StationListError>(&stations))
                          return englishText(*error);
                      // The text and the parsed list are set together, so that they agree. The row
                      // for a single address fills only the text field, and does not parse it
                      // here.
                      a.station = v;
                      a.stations = std::get<QList<int>>(stations);
                      return std::nullopt;
                  }))
            .withHelp("The stations: addresses and ranges, such as 1-10,17,42.")
            .defaultsTo("1")
            .inConfig(),
        OptionRow("station", "address", allBut(Line, Bus), &CliArgs::station)
            .withHelp({Command::Restore}, "The sensor's address.")
            .withHelp({Command::Set}, "The sensor's address; 0 with --broadcast: every sensor.")
            .withHelp("The sensor's address.")
            .saysDefault({Command::Restore}, "the backup's")
            .defaultsTo("1"),
        OptionRow("timeout", "ms", commandsOfALine, &CliArgs::timeoutMs)
            .withHelp("Response timeout in ms.")
            .saysDefault(Bus + Commands{Command::Scan}, "the line time plus a margin")
            .saysDefault({}, QStringLiteral("%1; on a network port, its margin added")
                                 .arg(Session::DefaultTimeoutMs))
            .within({10, 60'000, " ms"})
            .inConfig(),
        OptionRow("retries", "n", commandsOfALine, &CliArgs::retries)
            .withHelp({Command::Scan}, "Times an address that answered garbled is asked again, at "
                                       "twice the timeout.")
            .withHelp(Bus, "Requests sent again after a timeout (by default a station that "
                           "does not answer costs one timeout, and is asked less often).")
            .withHelp("Requests sent again after a timeout.")
            .defaultsTo(Bus, "0")
            .defaultsTo("1")
            .within({0, 10, ""})
            .inConfig(),
        OptionRow("verbose", {}, commandsOfALine, &CliArgs::verbose)
            .withHelp("Every frame sent and every block received on standard error, as hex "
                      "text; rejected bytes are marked.")
            .inConfig(),
        OptionRow("json", {}, commandsOfALine + Commands{Command::Ports}, &CliArgs::json)
            .withHelp("One JSON object per result line.")
            .inConfig(),
        OptionRow("bauds", "list", {Command::Scan},
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // Emptied first, so that the list given takes the place of any earlier one
                      // and the test for repeats sees this list alone.
                      a.scan.bauds.clear();
                      for (const QString& item : v.split(u',')) {
                          const auto baud = sensorBaud(item);
                          // "9600,9600" is refused for the repeat, and "9600," because its last
                          // item is empty and so no number. Spaces around an item do no harm, as
                          // wholeNumber trims them.
                          if (!baud || a.scan.bauds.contains(*baud))
                              return "%1 takes " + baudsListed("and") + ", each once";
                          a.scan.bauds << *baud;
                      }
                      return std::nullopt;
                  }))
            .withHelp("The baud rates to try.")
            .saysDefault({}, "all of them"),
        OptionRow("from", "address", {Command::Scan}, in<&CliArgs::scan, &ScanArgs::from>)
            .withHelp("The first address.")
            .defaultsTo(QString::number(FirstStation))
            .within({FirstStation, LastStation, "", address}),
        OptionRow("to", "address", {Command::Scan}, in<&CliArgs::scan, &ScanArgs::to>)
            .withHelp("The last address.")
            .defaultsTo(QString::number(LastStation))
            .within({FirstStation, LastStation, "", address}),
        OptionRow("start", "register", {Command::Read}, in<&CliArgs::read, &ReadArgs::start>)
            .withHelp("The first register.")
            .defaultsTo("0"),
        OptionRow("count", "n", {Command::Read}, in<&CliArgs::read, &ReadArgs::count>)
            .withHelp("Registers to read.")
            .defaultsTo(QString::number(RegisterCount)),
        OptionRow("count", "n", Watch, in<&CliArgs::bus, &BusArgs::rounds>)
            .withHelp("Readings of each station to take (at least 1; without it, until "
                      "Ctrl-C).")
            .within({1, 1'000'000'000, "",
                     "%1 must be 1 or more rounds; leave it out to watch until Ctrl-C"})
            .inConfig(),
        OptionRow("interval", "ms", Watch, in<&CliArgs::bus, &BusArgs::intervalMs>)
            .withHelp("ms from the start of one round over the stations to the next; 0 as "
                      "fast as the line allows.")
            .defaultsTo("1000")
            .within({0, 3'600'000, " ms"})
            .inConfig(),
        OptionRow("gap", "ms", Bus, in<&CliArgs::bus, &BusArgs::gapMs>)
            .withHelp("ms of silence after each reply beyond the line's 3.5 characters, for a "
                      "slow sensor or converter.")
            .defaultsTo("0")
            .within({0, 10'000, " ms"})
            .inConfig(),
        OptionRow("for", "s", {Command::Identify}, &CliArgs::forSeconds)
            .withHelp("Give up after so many seconds.")
            .defaultsTo("60")
            .within({1, 86'400, " seconds"}),
        OptionRow("csv", "file", Watch, in<&CliArgs::watch, &WatchArgs::csv>)
            .withHelp("Log to FILE as CSV, or to standard output with -. A file that holds a "
                      "log of ours is added to.")
            .inConfig(),
        OptionRow("csv-dir", "dir", Watch, in<&CliArgs::watch, &WatchArgs::csvDir>)
            .withHelp("Log as CSV into DIR, a file a day (qh74t20-YYYYMMDD.csv).")
            .inConfig(),
        OptionRow("csv-keep-days", "n", Watch, in<&CliArgs::watch, &WatchArgs::csvKeepDays>)
            .withHelp("With --csv-dir: remove the day files older than N days.")
            .saysDefault({}, "keep them all")
            .goesWith("csv-dir")
            .within({1, 36'500, " days"})
            .inConfig(),
        OptionRow("force", {}, {Command::Watch, Command::Address}, &CliArgs::force)
            .withHelp(Watch, "Replace a CSV file that is not a log of ours.")
            .withHelp("Move the sensor even when NEW already answers.")
            .inConfig(),
        OptionRow("config", "file",
                  {Command::Watch, Command::Control, Command::Lamps, Command::History},
                  &CliArgs::config)
            .withHelp(Watch, "Take the options from FILE, one key per long option (port = "
                             "/dev/ttyUSB0); options given here win. Only FILE may hold mqtt-user "
                             "and mqtt-password.")
            .withHelp({Command::Control, Command::Lamps, Command::History},
                      "A watch's configuration file: its zones ([zone NAME]) and the options "
                      "this command takes (the watch's own are left to it); the lamps' measured "
                      "light beside it."),
        OptionRow("mqtt", "url", Watch,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // The result holds either the broker's address or an error text. The text
                      // goes back as it is: land fills in %1 where the text has one and otherwise
                      // passes it on unchanged.
                      auto broker = parseBroker(v);
                      if (const QString* wrong = std::get_if<QString>(&broker))
                          return *wrong;
                      a.watch.mqtt = std::get<BrokerAddress>(broker);
                      return std::nullopt;
                  }))
            .withHelp("Publish each reading to the MQTT broker at mqtt://HOST[:PORT], or "
                      "mqtts://HOST[:PORT] over TLS.")
            .inConfig(),
        OptionRow("mqtt-cafile", "file", Watch, in<&CliArgs::watch, &WatchArgs::mqttCaFile>)
            .withHelp("The CA that signed the broker's certificate.")
            .saysDefault({}, "the system's")
            .goesWith("mqtt")
            .inConfig(),
        OptionRow("mqtt-prefix", "prefix", Watch, in<&CliArgs::watch, &WatchArgs::mqttPrefix>)
            .withHelp("The first level of the topics.")
            .defaultsTo(QString::fromLatin1(MqttSettings::DefaultPrefix))
            .goesWith("mqtt")
            .inConfig(),
        OptionRow("mqtt-id", "id", Watch, in<&CliArgs::watch, &WatchArgs::mqttId>)
            .withHelp("The bus's level of the topics.")
            .saysDefault({}, "the port's device name")
            .goesWith("mqtt")
            .inConfig(),
        OptionRow("mqtt-qos", "qos", Watch, in<&CliArgs::watch, &WatchArgs::mqttQos>)
            .withHelp("The QoS of the readings: 0, 1 or 2.")
            .defaultsTo(QString::number(MqttSettings::DefaultQos))
            .goesWith("mqtt")
            .within({0, 2, ""})
            .inConfig(),
        OptionRow("mqtt-queue", "n", Watch, in<&CliArgs::watch, &WatchArgs::mqttQueue>)
            .withHelp("Readings kept while the broker is away, the oldest dropped past it.")
            .defaultsTo(QString::number(MqttSettings::DefaultQueueBound))
            .goesWith("mqtt")
            .within({1, 10'000'000, " readings"})
            .inConfig(),
        OptionRow("mqtt-password-file", "file", Watch,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // The file is read while the option lands, so one that cannot be used is
                      // reported at once, like any other wrong value. The password goes into the
                      // same field as the mqtt-password key, so whichever lands last counts.
                      QString error;
                      if (!readPasswordFile(v, &a.watch.mqttPassword, &error))
                          return error;
                      // Reached only after the file was read, so a path that failed is not stored.
                      a.watch.mqttPasswordFile = v;
                      return std::nullopt;
                  }))
            .withHelp("Take the MQTT password from FILE, which only its owner may read (else "
                      "from QH74T20_MQTT_PASSWORD; the user from QH74T20_MQTT_USER).")
            .goesWith("mqtt")
            .inConfig(),
        OptionRow("ha-discovery", "prefix", Watch, in<&CliArgs::watch, &WatchArgs::haDiscovery>)
            .withHelp("Announce each station to Home Assistant under PREFIX.")
            .saysDefault({}, "homeassistant")
            .goesWith("mqtt")
            .bare("homeassistant")
            .inConfig(),
        OptionRow("http", "[addr:]port", Watch, listenAt(in<&CliArgs::watch, &WatchArgs::http>))
            .withHelp("Serve the metrics (/metrics), a health check (/healthz), the stations as "
                      "JSON (/api/stations) and a status page (/) at http://[ADDR:]PORT "
                      "(loopback unless ADDR is given).")
            .inConfig(),
        OptionRow("prometheus", "[addr:]port", Watch,
                  listenAt(in<&CliArgs::watch, &WatchArgs::http>))
            .withHelp("The same as --http.")
            .inConfig(),
        OptionRow("serve", "[addr:]port", Watch, listenAt(in<&CliArgs::watch, &WatchArgs::serve>))
            .withHelp("Serve Modbus TCP at [ADDR:]PORT (loopback unless ADDR is given): the "
                      "site's other masters read the sensors through this one, the unit id "
                      "the station.")
            .inConfig(),
        OptionRow("serve-writes", "which", Watch,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // The words must match exactly, case included, so "All" is refused. An
                      // unknown word is an error and does not fall back to one of the settings,
                      // since this choice decides whether other masters can change the sensors.
                      if (v == "none")
                          a.watch.serveWrites = ServedWrites::None;
                      else if (v == "parameters")
                          a.watch.serveWrites = ServedWrites::Parameters;
                      else if (v == "all")
                          a.watch.serveWrites = ServedWrites::All;
                      else
                          return QStringLiteral("%1 is none, parameters or all");
                      return std::nullopt;
                  }))
            .withHelp("The writes --serve passes: none (refused with exception 1), parameters "
                      "(the sensor's parameters), or all (address changes too).")
            .defaultsTo("none")
            .goesWith("serve")
            .inConfig(),
        OptionRow("serve-cache", "ms", Watch, in<&CliArgs::watch, &WatchArgs::serveCacheMs>)
            .withHelp("Answer a read of registers the watch read within MS ms from that "
                      "reading, without using the line; 0: never.")
            .defaultsTo("0")
            .goesWith("serve")
            .within({0, 3'600'000, " ms"})
            .inConfig(),
        OptionRow("serve-clients", "n", Watch, in<&CliArgs::watch, &WatchArgs::serveClients>)
            .withHelp("Connections --serve takes at most; the next is refused.")
            .defaultsTo(QString::number(ServeSettings::DefaultClients))
            .goesWith("serve")
            .within({1, 256, ""})
            .inConfig(),
        OptionRow("history", "path", ReadsRecord, in<&CliArgs::record, &RecordArgs::path>)
            .withHelp(Watch,
                      "Keep the site's light record in the SQLite file PATH (made when "
                      "missing): each station's minutes, hours and days, and the daily light "
                      "integral.")
            .withHelp({Command::History}, "The light record to read, or to fill with --import.")
            .withHelp({Command::Control}, "The light record the zones are replayed over.")
            .withHelp({Command::Lamps}, "The light record whose memory of the lamps' last "
                                        "switch keeps their restrike lockout.")
            .inConfig(),
        OptionRow("history-keep-days", "n", Record, in<&CliArgs::record, &RecordArgs::keepDays>)
            .withHelp("Days of minutes the record keeps; its hours and days are kept for good.")
            .withHelp({Command::History}, "With --import: days of minutes kept; older ones go into "
                                          "their hours and days only, as a watch keeps them.")
            .defaultsTo(QString::number(LightRecord::DefaultKeepDays))
            .goesWith("history")
            .within({1, 36'500, " days"})
            .inConfig(),
        OptionRow("light-source", "[list:]source", ReadsRecord,
                  perStation(
                      [](CliArgs& a, const QList<int>& stations, const QString& v) {
                          // The bool tells perStation whether the name was known; on false it
                          // writes the error text, which lists the source names. An unknown name
                          // adds nothing to the sources.
                          const auto source = lightSource(v);
                          if (source)
                              a.record.light.sources.add(stations, *source);
                          return source.has_value();
                      },
                      QStringLiteral("SOURCE (%1)").arg(lightSourceNames())))
            .withHelp("What lights the stations, for their daily light integral: " +
                      lightSourceNames() + "; for the stations of LIST, or all. Repeatable.")
            .saysDefault({}, "sun")
            .goesWith("history")
            .repeatable()
            .inConfig(),
        OptionRow("day-start", "hh:mm", ReadsRecord,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // QTime answers a text it cannot read with an invalid time, so 24:00 or a
                      // bare 6 is refused here and the clock keeps its earlier start.
                      const QTime start = QTime::fromString(v, QStringLiteral("HH:mm"));
                      if (!start.isValid())
                          return QStringLiteral(
                              "%1 takes the local time a grow day starts at, HH:MM");
                      a.record.light.clock = DayClock(start);
                      return std::nullopt;
                  }))
            .withHelp("The local time a grow day starts at, for the daily light integral.")
            .defaultsTo("00:00")
            .goesWith("history")
            .inConfig(),
        OptionRow("dli-target", "[list:]mol", Record,
                  perStation(landTarget, QStringLiteral("MOL (0 to 100)")))
            .withHelp("The daily light integral, in mol/m²/d, the stations of LIST (or all) "
                      "should reach: the shortfall is said. Repeatable.")
            .goesWith("history")
            .repeatable()
            .inConfig(),
        OptionRow("every", "span", {Command::History},
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // The word is stored as it was given, so this test is what holds the field
                      // to these three spellings when the option is used.
                      if (v != "minute" && v != "hour" && v != "day")
                          return QStringLiteral("%1 is minute, hour or day");
                      a.history.every = v;
                      return std::nullopt;
                  }))
            .withHelp("A row a minute, an hour or a day.")
            .defaultsTo("day"),
        OptionRow("from", "date", {Command::History, Command::Control},
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // Parsed only as a check: a day the calendar does not have, such as 30
                      // February, is refused, and then the text itself is stored. Control keeps
                      // its dates in the same history fields, so this one landing serves both
                      // commands.
                      if (!QDate::fromString(v, Qt::ISODate).isValid())
                          return QStringLiteral("%1 takes a date, YYYY-MM-DD");
                      a.history.fromDate = v;
                      return std::nullopt;
                  }))
            .withHelp("The first day (local).")
            .saysDefault({Command::History}, "the last day of minutes, week of hours or 35 days")
            .saysDefault({Command::Control}, "the first day of the record with the days after it"),
        OptionRow("to", "date", {Command::History, Command::Control},
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // A landing is handed one value at a time, so whether the last day comes
                      // after the first is not compared here.
                      if (!QDate::fromString(v, Qt::ISODate).isValid())
                          return QStringLiteral("%1 takes a date, YYYY-MM-DD");
                      a.history.toDate = v;
                      return std::nullopt;
                  }))
            .withHelp("The last day (local).")
            .saysDefault({}, "today"),
        OptionRow("station", "list", {Command::History},
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      const auto stations = parseStationList(v);
                      if (const auto* error = std::get_if<StationListError>(&stations))
                          return englishText(*error);
                      // Only the parsed list is stored here, unlike in the row for watch and
                      // identify, which keeps the text in a.station as well.
                      a.stations = std::get<QList<int>>(stations);
                      return std::nullopt;
                  }))
            .withHelp("The stations: addresses and ranges, such as 1-10,17,42.")
            .saysDefault({}, "all"),
        OptionRow("import", "dir", {Command::History},
                  in<&CliArgs::history, &HistoryArgs::importFolder>)
            .withHelp("Fill the record from the daily CSV logs a watch wrote in DIR "
                      "(qh74t20-*.csv); importing twice changes nothing."),
        OptionRow("events", {}, {Command::History}, in<&CliArgs::history, &HistoryArgs::events>)
            .withHelp("The stations' events (limits crossed, sensors frozen, saturated or away) "
                      "instead of their light."),
        OptionRow("zones", {}, {Command::History}, in<&CliArgs::history, &HistoryArgs::zones>)
            .withHelp("Each zone's outputs by grow day instead of the light: the hours they were "
                      "on (the lamps lit, the shade closed), their starts, and the lamps' kWh "
                      "where the zone's lamp-watts is set; an advisory zone's as it would have "
                      "switched, its output named lamps-advisory. With --events, the zones' "
                      "events."),
        OptionRow("json", {}, {Command::History, Command::Control}, &CliArgs::json)
            .withHelp("One JSON object per row."),
        OptionRow("replay", {}, {Command::Control}, in<&CliArgs::control, &ControlArgs::replay>)
            .withHelp("Run each zone's controller over the record's minutes, as the watch "
                      "runs it: every switch with its reason, and each grow day's lamp-hours, "
                      "starts, kWh and light sum beside the lamps on through the window."),
        OptionRow("zone", "name", {Command::Control, Command::Lamps},
                  in<&CliArgs::control, &ControlArgs::zone>)
            .withHelp("The zone of --config, by its name.")
            .saysDefault({Command::Control}, "every zone")
            .saysDefault({Command::Lamps}, "the file's one zone"),
        OptionRow("warm-up", "duration", {Command::Lamps},
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // The limit is in seconds: 5m is 300 and passes, 61m is 3660 and is refused.
                      // The lamps command multiplies the value by 1000 for its waits.
                      const auto s = parseDuration(v);
                      if (!s || *s > 3600)
                          return QStringLiteral("%1 takes a duration up to 1h (90s, 5m)");
                      a.lamps.warmUpS = *s;
                      return std::nullopt;
                  }))
            .withHelp("How long the lamps take to reach their light once on (and to fade once "
                      "off) before they are read.")
            .saysDefault({}, "5m"),
        OptionRow("sample", "duration", {Command::Lamps},
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      const auto s = parseDuration(v);
                      // A sample needs at least a second, because with 0 the reading loop of the
                      // lamps command would end before its first round and every station would
                      // count as lost. 10m is 600 and still passes.
                      if (!s || *s < 1 || *s > 600)
                          return QStringLiteral("%1 takes a duration from 1s to 10m");
                      a.lamps.sampleS = *s;
                      return std::nullopt;
                  }))
            .withHelp("How long the stations are read, lamps on and lamps off.")
            .saysDefault({}, "10s"),
        OptionRow("repeat", "n", {Command::Lamps}, in<&CliArgs::lamps, &LampsArgs::repeats>)
            .withHelp("How many times the lamps are switched on and off.")
            .defaultsTo("3")
            .within({2, 20, ""}),
        OptionRow("yes", {}, {Command::Lamps}, in<&CliArgs::lamps, &LampsArgs::yes>)
            .withHelp("Begin without asking."),
        OptionRow("csv", {}, {Command::History}, in<&CliArgs::history, &HistoryArgs::csvOut>)
            .withHelp("The rows as CSV.")
            .bare("yes"),
        OptionRow("frozen-after", "duration", Watch,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      const auto s = parseDuration(v);
                      // A duration of 0 is refused, and there is no upper limit.
                      if (!s || *s < 1)
                          return QStringLiteral("%1 takes a duration such as 90s, 60m or 2h");
                      a.watch.frozenAfterS = *s;
                      return std::nullopt;
                  }))
            .withHelp("A station whose raw illuminance, above --frozen-above, has not changed for "
                      "DURATION is frozen (90s, 60m, 2h).")
            .defaultsTo(durationWords(StationJudge::Settings::DefaultFrozenAfterS))
            .inConfig(),
        OptionRow("frozen-above", "lux", Watch,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      bool ok = false;
                      const double lux = v.toDouble(&ok);
                      if (!ok || !std::isfinite(lux) || lux < 0)
                          return QStringLiteral("%1 takes lux, 0 or more");
                      a.watch.frozenAboveLux = lux;
                      return std::nullopt;
                  }))
            .withHelp("A station is judged frozen only while its illuminance stands above LUX, so "
                      "that a dark site's steady last digit is no fault.")
            .defaultsTo(QString::number(StationJudge::Settings::DefaultFrozenAboveLux))
            .inConfig(),
        OptionRow("alarm", "[list:]limits", Watch,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // The value is taken apart in two steps: "1-3:high=5000" splits into the
                      // stations 1 to 3 and "high=5000", and only then are the limits parsed.
                      // Limits can hold colons of their own, as in from=HH:MM, so the split is
                      // left to splitPerStation and not done at the first colon found here.
                      const auto split = splitPerStation(v);
                      if (const QString* wrong = std::get_if<QString>(&split))
                          return QStringLiteral("%1: ") + *wrong;
                      const auto& [stations, text] =
                          std::get<std::pair<QList<int>, QString>>(split);
                      const auto limits = parseLimits(text);
                      // Either step can fail with its own text, and both put %1 in front, so that
                      // land can say which option was wrong.
                      if (const QString* wrong = std::get_if<QString>(&limits))
                          return QStringLiteral("%1: ") + *wrong;
                      // Appended, so each use of the option adds an alarm. Whether two alarms name
                      // the same station is not checked here.
                      a.watch.alarms << SiteJudge::Alarm{stations, std::get<Limits>(limits)};
                      return std::nullopt;
                  }))
            .withHelp("Limits for the stations of LIST, or all: high=LUX, low=LUX or both, "
                      "deadband=LUX, delay=DURATION, and from=HH:MM,to=HH:MM for a time of day. "
                      "Repeatable.")
            .repeatable()
            .inConfig(),
        // A webhook's URL is a credential: whoever has it may post to the site's group.
        OptionRow("alarm-webhook", "[kind] url [secret=secret]", Watch,
                  CustomLanding([](CliArgs& a, const QString& v) -> std::optional<QString> {
                      // Unlike perStation, this landing does not add the value to the error text:
                      // the URL is a credential, and an error can end up in a log or on a shared
                      // screen.
                      const auto target = parseWebhook(v);
                      if (const QString* wrong = std::get_if<QString>(&target))
                          return *wrong;
                      // Appended, so that events can go to several targets.
                      a.watch.alarmWebhooks << std::get<WebhookTarget>(target);
                      return std::nullopt;
                  }))
            .withHelp("POST each event to URL (http or https), tried again until it is taken: "
                      "as JSON, or as a short Chinese message to a dingtalk, wecom or feishu "
                      "group bot, signed with its secret. Repeatable; only in the configuration "
                      "file, which others may not read.")
            .repeatable()
            .fileOnly(),
        // Credentials: keys of a configuration file, never options of the command line.
        OptionRow("mqtt-user", "user", Watch, in<&CliArgs::watch, &WatchArgs::mqttUser>).fileOnly(),
        OptionRow("api-token", "token", Watch, in<&CliArgs::watch, &WatchArgs::apiToken>)
            .fileOnly(),
        OptionRow("mqtt-password", "password", Watch, in<&CliArgs::watch, &WatchArgs::mqttPassword>)
            .fileOnly(),
        OptionRow("broadcast", {}, {Command::Set}, in<&CliArgs::set, &SetArgs::broadcast>)
            .withHelp("With --station 0: write to every sensor on the line at once; sensors do "
                      "not answer a broadcast, so nothing is read back."),
        OptionRow("out", "file", {Command::Backup}, &CliArgs::out)
            .withHelp("Write the backup to FILE instead of standard output."),
        OptionRow("dry-run", {}, {Command::Restore}, in<&CliArgs::plan, &PlanArgs::dryRun>)
            .withHelp("Print what differs, write nothing."),
        OptionRow("report", "file", {Command::Commission}, in<&CliArgs::plan, &PlanArgs::report>)
            .withHelp("Write the report to FILE instead of standard output."),
        OptionRow("resume", "report", {Command::Commission}, in<&CliArgs::plan, &PlanArgs::resume>)
            .withHelp("Finish a run cut short: the rows REPORT says are done are checked (the "
                      "sensor answers at its new station) and skipped."),
        OptionRow("keep-going", {}, {Command::Commission}, in<&CliArgs::plan, &PlanArgs::keepGoing>)
            .withHelp("Go on with the next row after a row fails."),
        OptionRow("pause", {}, {Command::Commission}, in<&CliArgs::plan, &PlanArgs::pause>)
            .withHelp("Wait for Enter before each row, so that sensors can be connected one at "
                      "a time."),
    };
}

// A whole number within bounds into field.
template <typename T>
std::optional<QString> landNumber(T& field, const QString& value, const std::optional<Bounds>& b)
{
    const auto n = wholeNumber(value);
    // Both ends are allowed values: with bounds of 10 to 60000, 10 and 60000 land and 9 does not.
    // The conversion to T comes after the test, so the bounds of a row must fit the type of its
    // field. A refused value leaves the field as it was.
    if (n && (!b || (*n >= b->low && *n <= b->high))) {
        field = T(*n);
        return std::nullopt;
    }
    // A row's own message comes before the built one. Either is used for a text that is no number
    // as well as for a number out of bounds.
    if (b && b->message)
        return QString::fromLatin1(b->message);
    // "%1 must be " is joined on outside the arg calls, which would otherwise put the low bound
    // into its marker. For --timeout the result is "%1 must be 10 to 60000 ms"; the unit brings
    // its own space.
    if (b)
        return QStringLiteral("%1 must be ") +
               QStringLiteral("%1 to %2%3").arg(b->low).arg(b->high).arg(QLatin1String(b->unit));
    return QStringLiteral("%1 must be a whole number");
}

} // namespace

QString OptionRow::helpFor(std::optional<Command> command) const
{
    // Text given for this command comes first, and the general text is used only when there is
    // none. Among texts of the same kind the last match stands, so a row should not give one
    // command two of them. Without a command, only the general text is looked at.
    QString text;
    for (const OptionHelp& h : help)
        if (command && h.commands.contains(*command))
            text = h.text;
    if (text.isEmpty())
        for (const OptionHelp& h : help)
            if (h.commands.isEmpty())
                text = h.text;
    const auto d = defaultFor(command);
    if (!d)
        return text;
    // Said before the sentence ends: "such as 1-10,17 (default 1)."
    const bool sentence = text.endsWith(u'.');
    if (sentence)
        text.chop(1);
    // landed chooses between "(default 9600)" and the form with a colon, which suits words, as in
    // "(default: all of them)".
    text += d->landed ? QStringLiteral(" (default %1)").arg(d->value)
                      : QStringLiteral(" (default: %1)").arg(d->value);
    // The stop taken off above goes back behind the default, so "The first register." becomes "The
    // first register (default 0)." A text without a stop is not given one.
    return sentence ? text + u'.' : text;
}

std::optional<OptionDefault> OptionRow::defaultFor(std::optional<Command> command) const
{
    // A default for this command goes before a general one: --retries gives 0 for watch and
    // identify and 1 for the other commands that take it. Here the first match counts, not the
    // last as in helpFor, and without a command only general defaults are looked at.
    for (const OptionDefault& d : defaults)
        if (command && d.commands.contains(*command))
            return d;
    for (const OptionDefault& d : defaults)
        if (d.commands.isEmpty())
            return d;
    return std::nullopt;
}

// Returns nothing when the value was stored, else the error text. The text uses named exactly as
// it was passed, so the caller decides what the option is called there, and one row can serve both
// the command line and a configuration file.
std::optional<QString> OptionRow::land(CliArgs& a, const QString& value, const QString& named) const
{
    // The field the value lands in, wherever it is.
    auto into = [&](auto& field) -> std::optional<QString> {
        using F = std::decay_t<decltype(field)>;
        // The branch is chosen at compile time for each type of field, because an assignment meant
        // for one type need not compile for another.
        if constexpr (std::is_same_v<F, bool>) {
            // Only "no" turns a flag off; "yes", an empty text and any other word turn it on. This
            // lets a configuration file say json = no.
            field = value != QLatin1String("no");
            return std::nullopt;
        } else if constexpr (std::is_same_v<F, QString> ||
                             std::is_same_v<F, std::optional<QString>>) {
            // Text is stored without a check. An empty text still sets an optional field, so it
            // stays distinct from an option that was not given.
            field = value;
            return std::nullopt;
        } else if constexpr (std::is_same_v<F, std::optional<int>>) {
            // Parsed into a local number first, so that the optional is set only by a value that
            // passed, and a refused one leaves it as it was.
            int n = 0;
            const auto why = landNumber(n, value, bounds);
            if (!why)
                field = n;
            return why;
        } else {
            // What remains must be a number: a field of a type that landNumber cannot convert to
            // stops the build here.
            return landNumber(field, value, bounds);
        }
    };
    // A landing has one of three forms. A custom one parses and stores by itself and is not given
    // the row's bounds, so it must do its own range check. A pointer to a member names a field of
    // CliArgs itself. Anything else is a function that returns a reference to a field inside one
    // of its parts. The last two go through into, where numbers meet the bounds.
    const std::optional<QString> wrong = std::visit(
        [&](auto&& to) -> std::optional<QString> {
            using T = std::decay_t<decltype(to)>;
            if constexpr (std::is_same_v<T, CustomLanding>)
                return to(a, value);
            else if constexpr (std::is_member_object_pointer_v<T>)
                return into(a.*to);
            else
                return into(to(a));
        },
        landing);
    if (!wrong)
        return std::nullopt;
    // Texts from other parsers may have no marker, and arg would then print a warning and change
    // nothing, so it is called only when %1 is there.
    return wrong->contains(QLatin1String("%1")) ? wrong->arg(named) : *wrong;
}

const QList<CommandRow>& commandTable()
{
    // Built once, at the first call, and kept until the program ends, so that references to its
    // rows stay good. The number after each description agrees with the words the command takes
    // after its name: 2 for NAME VALUE, 1 for PLAN.csv and 0 where there are none. It has to
    // change together with the usage text beside it.
    static const QList<CommandRow> commands = {
        {Command::Ports, "ports", "", "the serial ports and the COMn entry each stands for", 0,
         command::ports},
        {Command::Scan, "scan", "", "find the sensors on the line", 0, command::scan},
        {Command::Read, "read", "", "read registers (all ten by default)", 0, command::read},
        {Command::Watch, "watch", "",
         "read the stations of --station LIST again and again, into a CSV log and the site's "
         "monitoring if asked (--csv, --csv-dir, --mqtt, --ha-discovery, --http, "
         "--config); Ctrl-C ends it",
         0, command::watch},
        {Command::Identify, "identify", "",
         "watch the stations of --station LIST until a hand covers one of them", 0,
         command::identify},
        {Command::Set, "set", "NAME VALUE",
         "write a parameter and read it back: " + listed(writableRegisterNames()), 2, command::set},
        {Command::Address, "address", "NEW",
         "give the sensor at --station the address NEW, then check", 1, command::address},
        {Command::Backup, "backup", "", "the station's ten registers by name, as one JSON document",
         0, command::backup},
        {Command::Restore, "restore", "FILE",
         "write the parameters of a backup that differ, each read back", 1, command::restore},
        {Command::Commission, "commission", "PLAN.csv",
         "give each sensor of a plan its parameters and its new address, row by row", 1,
         command::commission},
        {Command::History, "history", "",
         "the light record a watch keeps with --history: minutes, hours or days with the daily "
         "light integral; or filled from its daily CSV logs (--import)",
         0, command::history},
        {Command::Control, "control", "",
         "the zones of --config replayed over the light record (--replay), before one goes live", 0,
         command::control},
        {Command::Lamps, "lamps", "measure",
         "switch a zone's lamps on and off and measure what they add at each of its stations, "
         "kept beside --config for the zone's rules and light sum",
         1, command::lamps},
    };
    return commands;
}

// The row is found by its position, without a search, so a new command has to go into the enum and
// the table at the same place.
const CommandRow& commandRow(Command command)
{
    // The table lists the commands in the enum's order.
    const CommandRow& row = commandTable().at(qsizetype(command));
    // Q_ASSERT does nothing in a build with QT_NO_DEBUG, so a table out of order is caught in
    // debug builds only; elsewhere the wrong row would be returned.
    Q_ASSERT(row.id == command);
    return row;
}

const QList<OptionRow>& optionTable()
{
    // The lookups below return pointers into this list, which is why it is built once and then
    // kept: a list made afresh for each call would leave those pointers dangling.
    static const QList<OptionRow> table = rows();
    return table;
}

const OptionRow* optionFor(const QString& name, Command command)
{
    // Name and command together pick the row: "from" is an address for scan but a date for history
    // and control. A name that belongs only to other commands, or only to the configuration file,
    // gives nullptr, so the caller must check the result.
    for (const OptionRow& row : optionTable())
        if (row.name == name && row.onCommandLine && row.commands.contains(command))
            return &row;
    return nullptr;
}

const OptionRow* configKeyFor(const QString& name, Command command)
{
    // The same search as optionFor, but by the config flag, so that a key such as mqtt-password
    // can be found here while it stays off the command line. A key that this command does not take
    // gives nullptr.
    for (const OptionRow& row : optionTable())
        if (row.name == name && row.config && row.commands.contains(command))
            return &row;
    return nullptr;
}

QStringList optionsOf(Command command)
{
    QStringList names;
    // The names come in the order of the table, without those kept to the configuration file. The
    // last test lists a name once even if two of its rows should fit the command.
    for (const OptionRow& row : optionTable())
        if (row.onCommandLine && row.commands.contains(command) && !names.contains(row.name))
            names << row.name;
    return names;
}
