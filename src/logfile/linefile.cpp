#include "logfile/linefile.h"

#include <QFileInfo>
#include <cstdio>

bool LineFile::open(const QString& path, Mode mode)
{
    file_.close();
    file_.setFileName(path);
    // A device (a pipe, /dev/null) has no end to add to and none to cut back to.
    const QFileInfo info(path);
    const bool regular = !info.exists() || info.isFile();
    QIODevice::OpenMode how = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (regular)
        how |= mode == Mode::Append ? QIODevice::Append : QIODevice::Truncate;
    if (!file_.open(how)) {
        error_ = file_.errorString();
        return false;
    }
    whole_ = regular ? file_.size() : -1;
    return true;
}

bool LineFile::openStandardOutput()
{
    file_.close();
    if (!file_.open(stdout, QIODevice::WriteOnly)) {
        error_ = file_.errorString();
        return false;
    }
    whole_ = -1;
    return true;
}

bool LineFile::write(const QString& line)
{
    const QByteArray bytes = (line + u'\n').toUtf8();
    // A short write says nothing of why; the write of the rest does.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file_.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            error_ = file_.errorString();
            if (whole_ >= 0)
                file_.resize(whole_); // no half line at the end of the log
            return false;
        }
        done += n;
    }
    if (whole_ < 0 && !file_.flush()) { // standard output, through the C library's buffer
        error_ = file_.errorString();
        return false;
    }
    if (whole_ >= 0)
        whole_ += done;
    return true;
}

std::optional<QString> firstLineOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = file.readLine();
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(line).remove(u'\n').remove(u'\r');
}
