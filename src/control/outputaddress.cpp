/*
 * Turns an output's written form into an OutputAddress and back, and tells whether two addresses
 * would switch the same thing. parseOutputAddress answers with either the address or a sentence
 * saying what is wrong, so a caller must see which of the two it holds. What text() writes for a
 * parsed address parses again to an equal one.
 */
#include "control/outputaddress.h"

#include "sensor/serialbus.h"

#include <QRegularExpression>

bool OutputAddress::overlaps(const OutputAddress& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Kind::Mqtt)
        return topic == other.topic;
    // Both ends belong to a range, so 0-3 and 3-5 overlap on channel 3, while 0-3 and 4-5 do not.
    return station == other.station && first <= other.last && other.first <= last;
}

QString OutputAddress::text() const
{
    if (kind == Kind::Mqtt)
        return QStringLiteral("mqtt:") + topic;
    QString channels = QString::number(first);
    if (last != first)
        channels += u'-' + QString::number(last);
    return QStringLiteral("modbus:%1/%2/%3")
        .arg(station)
        .arg(kind == Kind::Coil ? QLatin1String("coil") : QLatin1String("register"), channels);
}

std::variant<OutputAddress, QString> parseOutputAddress(const QString& text)
{
    const QString form = QStringLiteral(
        "an output is modbus:STATION/coil/N, modbus:STATION/register/N (N-M for several) or "
        "mqtt:TOPIC, not \"%1\"");
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("mqtt:"))) {
        const QString topic = t.sliced(5);
        // A command topic is one topic: a wildcard would command every switch it matches.
        if (topic.isEmpty() || topic.contains(u'+') || topic.contains(u'#'))
            return form.arg(text);
        return OutputAddress{OutputAddress::Kind::Mqtt, 0, 0, 0, topic};
    }
    static const QRegularExpression modbus(
        QStringLiteral("^modbus:(\\d{1,3})/(coil|register)/(\\d{1,5})(?:-(\\d{1,5}))?$"));
    const QRegularExpressionMatch m = modbus.match(t);
    if (!m.hasMatch())
        return form.arg(text);
    const int station = m.captured(1).toInt();
    if (station < FirstStation || station > LastStation)
        return QStringLiteral("a board's station is an address from %1 to %2, not \"%3\"")
            .arg(FirstStation)
            .arg(LastStation)
            .arg(text);
    const int first = m.captured(3).toInt();
    // A single channel is a range of one, its last equal to its first.
    const int last = m.captured(4).isEmpty() ? first : m.captured(4).toInt();
    // Five digits reach 99999, so the pattern alone does not keep the range. First needs no upper
    // check of its own, as it is at most last.
    if (last < first || last > 0xFFFF)
        return QStringLiteral("the channels %1 are not a range from 0 to 65535").arg(text);
    return OutputAddress{m.captured(2) == QLatin1String("coil") ? OutputAddress::Kind::Coil
                                                                : OutputAddress::Kind::Register,
                         station,
                         first,
                         last,
                         {}};
}
