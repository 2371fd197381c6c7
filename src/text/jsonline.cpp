/*
 * Builds one JSON object as text in a single growing string. The string starts as an opening brace
 * and is kept without the closing one: the adders write a name through key() and then the value
 * behind it, and text() closes a copy, so more can be added afterwards. A length above one is the
 * sign that a member is already there and a comma is due.
 */
#include "text/jsonline.h"

#include "text/numeric.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

// Appended without a temporary string: a reading's line is written for every reply.
void appendInteger(QString& line, qint64 value)
{
    // A qint64 takes at most 20 characters with its sign, so 24 are enough and ec needs no look.
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    line.append(QLatin1String(digits, end - digits));
}

void appendQuoted(QString& line, const QString& text)
{
    line.append(u'"');
    for (QChar c : text) {
        if (c == u'"' || c == u'\\') {
            line.append(u'\\').append(c);
        } else if (c.unicode() < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c.unicode());
            line.append(QLatin1String(escaped));
        } else {
            line.append(c);
        }
    }
    line.append(u'"');
}

} // namespace

JsonLine::JsonLine()
{
    line_.reserve(400);
    line_.append(u'{');
}

// The name goes in as it stands, as Latin-1, so it must hold nothing that JSON would need escaped.
JsonLine& JsonLine::key(const char* name)
{
    if (line_.size() > 1)
        line_.append(u',');
    line_.append(u'"').append(QLatin1String(name)).append(QLatin1String("\":"));
    return *this;
}

JsonLine& JsonLine::add(const char* name, qint64 value)
{
    appendInteger(key(name).line_, value);
    return *this;
}

JsonLine& JsonLine::add(const char* name, bool value)
{
    key(name).line_.append(QLatin1String(value ? "true" : "false"));
    return *this;
}

JsonLine& JsonLine::add(const char* name, const QString& text)
{
    // An empty text that is not null still goes out as a pair of quotes.
    if (text.isNull())
        key(name).line_.append(QLatin1String("null"));
    else
        appendQuoted(key(name).line_, text);
    return *this;
}

JsonLine& JsonLine::add(const char* name, const QList<quint16>& values)
{
    key(name).line_.append(u'[');
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i)
            line_.append(u',');
        appendInteger(line_, values[i]);
    }
    line_.append(u']');
    return *this;
}

JsonLine& JsonLine::add(const char* name, const QStringList& texts)
{
    key(name).line_.append(u'[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i)
            line_.append(u',');
        appendQuoted(line_, texts[i]);
    }
    line_.append(u']');
    return *this;
}

JsonLine& JsonLine::addNumber(const char* name, const QString& decimal)
{
    // Neither quoted nor checked: the caller must pass a text that JSON takes as a number.
    key(name).line_.append(decimal);
    return *this;
}

JsonLine& JsonLine::addNumber(const char* name, const std::optional<QString>& decimal)
{
    key(name).line_.append(decimal ? *decimal : QStringLiteral("null"));
    return *this;
}

JsonLine& JsonLine::addNumber(const char* name, double value)
{
    // JSON has no spelling for infinity or NaN.
    if (!std::isfinite(value))
        return addNumber(name, std::optional<QString>());
    // 12.34567 becomes 12345.67, then 12346, and is written as 12.346.
    return addNumber(name, numeric::decimalText(std::round(value * 1000) / 1000));
}

JsonLine& JsonLine::add(const char* name, const JsonLine& object)
{
    // The inner object is still open, so its brace is closed here.
    key(name).line_.append(object.line_).append(u'}');
    return *this;
}

JsonLine& JsonLine::add(const char* name, const QList<JsonLine>& objects)
{
    key(name).line_.append(u'[');
    for (qsizetype i = 0; i < objects.size(); ++i) {
        if (i)
            line_.append(u',');
        line_.append(objects[i].line_).append(u'}');
    }
    line_.append(u']');
    return *this;
}

JsonLine& JsonLine::add(const JsonLine& more)
{
    // An empty object adds nothing, not even a comma. Otherwise its opening brace is cut off, so
    // that its members carry on this object's list.
    if (more.line_.size() > 1) {
        if (line_.size() > 1)
            line_.append(u',');
        line_.append(QStringView(more.line_).sliced(1));
    }
    return *this;
}

QString JsonLine::text() const
{
    return line_ + u'}';
}
