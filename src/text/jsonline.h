#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// One JSON object on one line, its keys in the order they are added, so that a
// script sees the same line layout every time. Built by hand: Qt's QJsonObject
// sorts its keys and costs more than the rest of a reading together.
class JsonLine {
public:
    JsonLine();
    JsonLine& add(const char* key, qint64 value);
    JsonLine& add(const char* key, int value) { return add(key, qint64(value)); }
    JsonLine& add(const char* key, bool value);
    JsonLine& add(const char* key, const QString& text); // a JSON string; null when text is null
    JsonLine& add(const char* key, const QList<quint16>& values);
    JsonLine& add(const char* key, const QStringList& texts); // an array of strings
    // A number already written as a decimal text ("123.4").
    JsonLine& addNumber(const char* key, const QString& decimal);
    // The same, or null when there is none.
    JsonLine& addNumber(const char* key, const std::optional<QString>& decimal);
    // A number, rounded to three decimals; null when it is not a number.
    JsonLine& addNumber(const char* key, double value);
    // An object within, and an array of them.
    JsonLine& add(const char* key, const JsonLine& object);
    JsonLine& add(const char* key, const QList<JsonLine>& objects);
    // Another's keys, after these.
    JsonLine& add(const JsonLine& more);
    QString text() const;
    QByteArray utf8() const { return text().toUtf8(); }

private:
    JsonLine& key(const char* name);
    QString line_;
};
