#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Rows the way asked: a table for a person (columns of set widths, a header), CSV (a
// header), or a JSON object a line (escaped as every JSON line the tool writes). Written
// as bytes, a field at a time, and handed on in blocks: a month of minutes is a million
// and a half rows.
class RowWriter {
public:
    enum class Form { Table, Csv, Json };

    // The columns, each with its width in a table; out takes each block as it is full,
    // and the rest at the end.
    RowWriter(Form form, std::function<void(const QByteArray&)> out,
              const QList<std::pair<const char*, int>>& columns);
    ~RowWriter();
    // The read behind the rows failed: what is not yet handed on never is, so that a
    // table cut short is not taken for the whole; how many rows were handed on already.
    qint64 abandon();

    // A number to so many decimals; nothing (null, an empty field) when it is not finite.
    RowWriter& number(double v, int decimals);
    RowWriter& integer(qint64 v);
    RowWriter& text(std::string_view t) { return field(t, true); }
    // A table shows a yes by its column's name, and a no as nothing.
    RowWriter& yesNo(bool yes);
    // The row is whole.
    void end();

private:
    struct Column {
        const char* name;
        int width;
    };
    RowWriter& field(std::string_view value, bool quoted);

    Form form_;
    std::function<void(const QByteArray&)> out_;
    std::vector<Column> columns_;
    std::string buffer_;
    size_t at_ = 0;
    qint64 rows_ = 0;   // ended, the header's too
    qint64 handed_ = 0; // of them, handed on
};
