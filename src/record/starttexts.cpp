/*
 * Turns epoch seconds into a local start time through two caches: the offset from UTC by UTC hour,
 * then the text on either side of the minutes by local hour and offset. A call looks up or fills
 * them in that order and joins the halves around two minute digits.
 */
#include "record/starttexts.h"

#include "sensor/reading.h"

#include <QDateTime>
#include <cstdlib>

namespace {

// " +08:00", as a person reads an offset from UTC.
QString offsetText(int seconds)
{
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral(" %1%2:%3")
        .arg(seconds < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QChar(u'0'))
        .arg(minutes % 60, 2, 10, QChar(u'0'));
}

} // namespace

std::string_view StartTexts::of(qint64 seconds)
{
    // Division truncates towards zero, so times before 1970 are shifted to round down: -1 gives
    // -3600 / 3600 = -1, not 0.
    const qint64 utcHour = seconds >= 0 ? seconds / 3600 : (seconds - 3599) / 3600;
    auto offset = offsets_.find(utcHour);
    if (offset == offsets_.end())
        offset =
            offsets_.emplace(utcHour, QDateTime::fromSecsSinceEpoch(utcHour * 3600).offsetFromUtc())
                .first;
    const qint64 local = seconds + offset->second;
    const qint64 localHour = local >= 0 ? local / 3600 : (local - 3599) / 3600;
    auto hour = hours_.find({localHour, offset->second});
    if (hour == hours_.end()) {
        // Of the local hour, all but its minutes: "2026-06-01T13:" and what follows.
        const QString iso = isoTime(QDateTime::fromSecsSinceEpoch(
            localHour * 3600 - offset->second, Qt::OffsetFromUTC, offset->second));
        // isoTime's fixed widths carry the cuts: 14 characters end after the hour's colon, and
        // position 16 is just past the minutes.
        hour = hours_
                   .emplace(
                       std::pair{localHour, offset->second},
                       Hour{(forProgram_ ? iso.left(14) : iso.left(14).replace(u'T', u' '))
                                .toStdString(),
                            (forProgram_ ? iso.mid(16) : offsetText(offset->second)).toStdString()})
                   .first;
    }
    const int minute = int((local - localHour * 3600) / 60);
    text_ = hour->second.head;
    text_ += char('0' + minute / 10);
    text_ += char('0' + minute % 10);
    text_ += hour->second.tail;
    return text_;
}
