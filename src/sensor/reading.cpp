/*
 * Makes readings, gives them their times and carries them to CSV and back. makeReading stamps the
 * time and lets the scale work out the lux; csvLine then writes the time, station, start,
 * registers and lux in the column order of csvHeader. readCsvLine relies on that same order, so
 * the three must change together.
 */
#include "sensor/reading.h"

#include "sensor/registers.h"

#include <QStringList>
#include <QTimeZone>
#include <chrono>
#include <cstdio>
#include <cstdlib>

Reading makeReading(LuxScale& scale, int station, int start, QList<quint16> registers)
{
    // Built without lux first, because luxOf needs the station, start and registers of a finished
    // reading.
    Reading r{localNow(), quint8(station), quint8(start), std::move(registers), std::nullopt};
    r.lux = scale.luxOf(r);
    return r;
}

QString isoTime(const QDateTime& time)
{
    // By hand: QDateTime's own ISO text costs more than the rest of a logged reading.
    const int offset = time.offsetFromUtc();
    // Moving the instant by its offset and reading it as UTC gives the local date and clock fields
    // without a zone lookup.
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(time.toMSecsSinceEpoch() + offset * 1000LL, Qt::UTC);
    const QDate d = local.date();
    const QTime t = local.time();
    char text[40];
    // StartTexts cuts this text at fixed positions, so the widths must stay.
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
    QString iso = QString::fromLatin1(text, n);
    if (offset == 0)
        return iso + u'Z';
    // An offset of 19800 seconds is 330 minutes, written "+05:30".
    const int minutes = std::abs(offset) / 60;
    std::snprintf(text, sizeof text, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    return iso + QLatin1String(text);
}

namespace {

const QTimeZone& systemZone()
{
    // Made on the first call and kept, so a zone change while the program runs is not seen.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

} // namespace

QDateTime localNow()
{
    return QDateTime::currentDateTimeUtc().toTimeZone(systemZone());
}

QDateTime localTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, systemZone());
}

qint64 steadyNowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QString csvHeader()
{
    QStringList fields = {"time", "station", "start"};
    for (int reg = 0; reg < RegisterCount; ++reg)
        fields << registerName(reg);
    fields << "illuminance";
    return fields.join(u',');
}

QString csvLine(const Reading& reading)
{
    QStringList fields = {isoTime(reading.time), QString::number(reading.station),
                          QString::number(reading.start)};
    for (int reg = 0; reg < RegisterCount; ++reg) {
        // A reading from start 2 holds register 5 at j = 3; registers outside it leave their field
        // empty, which keeps the columns aligned.
        const int j = reg - reading.start;
        fields << (j >= 0 && j < reading.registers.size()
                       ? QString::number(registerValue(reg, reading.registers[j]))
                       : QString());
    }
    fields << (reading.lux ? reading.lux->text() : QString());
    return fields.join(u',');
}

std::optional<LoggedReading> readCsvLine(const QString& line)
{
    const QStringList fields = line.trimmed().split(u',');
    // Three leading fields, ten registers and the lux: 14 in all.
    if (fields.size() != 3 + RegisterCount + 1)
        return std::nullopt;
    // The header has the right count of fields but fails here, as "time" is no date.
    const QDateTime time = QDateTime::fromString(fields.first(), Qt::ISODateWithMs);
    bool ok = false;
    const int station = fields[1].toInt(&ok);
    if (!time.isValid() || !ok)
        return std::nullopt;
    const QString& lux = fields.last();
    const double value = lux.toDouble(&ok);
    // An empty field, a negative number or one above 65535 reads as nothing, without rejecting the
    // line.
    auto registerAt = [&fields](int reg) -> std::optional<quint16> {
        bool read = false;
        const uint v = fields[3 + reg].toUInt(&read);
        return read && v <= 0xffff ? std::optional<quint16>(quint16(v)) : std::nullopt;
    };
    return LoggedReading{time, station,
                         !lux.isEmpty() && ok ? std::optional<double>(value) : std::nullopt,
                         registerAt(0), registerAt(DisplayMaxRegister)};
}
