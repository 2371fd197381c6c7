/*
 * Builds a Reading from a decoded reply and writes readings as CSV. csvHeader and csvLine walk the
 * registers in the same order with the same fields around them, so a change to one needs the same
 * change in the other.
 */
#include "reading.h"

#include <QStringList>

QString registerName(int reg)
{
    // The position is the register number, so the order also sets the CSV columns.
    static const char* const names[RegisterCount] = {
        "illuminance", "output_current", "range_coefficient", "offset",      "unused",
        "da_min",      "da_max",         "display_min",       "display_max", "decimal_point"};
    return reg >= 0 && reg < RegisterCount ? QString::fromLatin1(names[reg]) : QString();
}

QString isoTime(const QDateTime& time)
{
    // Qt writes no offset for a plain local time. Converting to the offset it already has leaves
    // the instant alone but puts, say, +08:00 in the text.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

Reading readingOf(const QDateTime& time, const ReadSent& sent, const ReplyEffects& effects)
{
    Reading r{time, sent.station, sent.start, effects.registers, std::nullopt};
    // Box 0 is the illuminance. Without a write to it, lux stays empty.
    for (const auto& write : effects.values)
        if (write.box == 0)
            r.lux = write.text;
    return r;
}

QString csvHeader()
{
    QStringList fields = {"time", "station", "start"};
    for (int reg = 0; reg < RegisterCount; ++reg)
        fields << registerName(reg);
    fields << "lux";
    return fields.join(u',');
}

QString csvLine(const Reading& reading)
{
    QStringList fields = {isoTime(reading.time), QString::number(reading.station),
                          QString::number(reading.start)};
    for (int reg = 0; reg < RegisterCount; ++reg) {
        // The registers read begin at reading.start: with a start of 3, register 5 is at index 2.
        // Columns outside the part read are left empty, so each line has as many fields as the
        // header.
        const int j = reg - reading.start;
        fields << (j >= 0 && j < reading.registers.size() ? QString::number(reading.registers[j])
                                                           : QString());
    }
    fields << reading.lux.value_or(QString());
    return fields.join(u',');
}
