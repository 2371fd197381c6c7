#pragma once

#include <QFile>
#include <QString>
#include <optional>

// A text file written a whole line at a time and unbuffered, so that a line is with
// the system once written and nothing is left to write after a failure. A write
// that fails is cut back to the last whole line, and its cause is the system's own
// ("No space left on device"), not "Unknown error".
class LineFile {
public:
    enum class Mode {
        Replace, // a new file, or the old one emptied
        Append,  // after what the file holds
    };

    // False, with the reason in errorString(), when it cannot be opened.
    bool open(const QString& path, Mode mode);
    // Standard output; a failed write there cannot be cut back.
    bool openStandardOutput();
    void close() { file_.close(); }
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }
    QString errorString() const { return error_; }

    // Writes the line and its end; false, with the cause, when it could not be written whole.
    bool write(const QString& line);

private:
    QFile file_;
    qint64 whole_ = 0; // bytes of whole lines
    QString error_;
};

// The first line of a file, without its end; nothing when the file cannot be read or
// is empty.
std::optional<QString> firstLineOf(const QString& path);
