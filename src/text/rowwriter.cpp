/*
 * Formats rows field by field into one byte buffer and passes it on in blocks. The value methods
 * make text of their argument and end in field(), which writes it in the chosen form and moves at_
 * to the next column; end() closes the row and sets at_ back to the first. The caller must
 * therefore give the fields in column order, no more than there are columns, and then call end().
 * The destructor hands on what is left.
 */
#include "text/rowwriter.h"

#include "text/fixeddecimal.h"

#include <QUtf8StringView>
#include <algorithm>
#include <charconv>
#include <cmath>

RowWriter::RowWriter(Form form, std::function<void(const QByteArray&)> out,
                     const QList<std::pair<const char*, int>>& columns)
    : form_(form), out_(std::move(out))
{
    for (const auto& [name, width] : columns)
        columns_.push_back({name, width});
    if (form_ == Form::Json)
        return;
    // The header is written as an ordinary row, so a table pads it just like the data.
    for (const Column& c : columns_)
        text(c.name);
    end();
}

RowWriter::~RowWriter()
{
    if (!buffer_.empty())
        out_(QByteArray::fromStdString(buffer_));
}

qint64 RowWriter::abandon()
{
    // With the buffer empty, the destructor has nothing left to hand on.
    buffer_.clear();
    return handed_;
}

RowWriter& RowWriter::number(double v, int decimals)
{
    if (!std::isfinite(v))
        return field("null", false);
    char digits[fixeddecimal::MaxLength];
    return field(std::string_view(digits, fixeddecimal::write(digits, v, decimals)), false);
}

RowWriter& RowWriter::integer(qint64 v)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    return field(std::string_view(digits, size_t(end - digits)), false);
}

RowWriter& RowWriter::yesNo(bool yes)
{
    if (form_ != Form::Table)
        return field(yes ? "true" : "false", false);
    return field(yes ? columns_[at_].name : "", true);
}

void RowWriter::end()
{
    if (form_ == Form::Json)
        buffer_ += '}';
    // The last column's padding is dropped, and with it that of empty fields before it.
    while (form_ == Form::Table && !buffer_.empty() && buffer_.back() == ' ')
        buffer_.pop_back();
    buffer_ += '\n';
    at_ = 0;
    ++rows_;
    // Tested only between rows, so a block handed on from here ends with a whole row.
    if (buffer_.size() > (1 << 16)) {
        out_(QByteArray::fromStdString(buffer_));
        buffer_.clear();
        handed_ = rows_;
    }
}

RowWriter& RowWriter::field(std::string_view value, bool quoted)
{
    // Only an unquoted null leaves a field empty; a text that reads "null" is kept.
    const bool null = !quoted && value == "null";
    if (form_ == Form::Json) {
        buffer_ += at_ == 0 ? "{\"" : ",\"";
        buffer_ += columns_[at_].name;
        buffer_ += "\":";
        if (quoted) {
            buffer_ += '"';
            for (char c : value) {
                if (c == '"' || c == '\\') {
                    buffer_ += '\\';
                    buffer_ += c;
                } else if (static_cast<unsigned char>(c) < 0x20) {
                    static constexpr char Hex[] = "0123456789abcdef";
                    buffer_ += "\\u00";
                    buffer_ += Hex[(c >> 4) & 0xf];
                    buffer_ += Hex[c & 0xf];
                } else {
                    buffer_ += c;
                }
            }
            buffer_ += '"';
        } else {
            buffer_ += value;
        }
    } else {
        if (form_ == Form::Csv && at_ > 0)
            buffer_ += ',';
        if (!null)
            buffer_ += value;
        if (form_ == Form::Table) {
            const qsizetype shown = null ? 0 : QUtf8StringView(value).length();
            // At least one blank keeps an overlong value apart from the next: in a width of 8, a
            // length of 5 gets three blanks and a length of 9 gets one.
            buffer_.append(size_t(std::max<qsizetype>(1, columns_[at_].width - shown)), ' ');
        }
    }
    ++at_;
    return *this;
}
