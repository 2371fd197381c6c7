/*
 * Builds the request for reading registers from the texts a user typed, or refuses it with a
 * message naming the first field that is wrong.
 */
#include "readframe.h"

#include "numeric.h"

Request readRegisters(const ReadFields& f)
{
    using namespace numeric;
    // All four texts are checked for being numbers before any range is, so a malformed start is
    // reported ahead of a count that is too large.
    if (!isNumeric(f.station))
        return Request::refused(QStringLiteral("你输入的设备地址格式有误!"));
    if (!isNumeric(f.function))
        return Request::refused(QStringLiteral("你输入的功能码格式有误!"));
    if (!isNumeric(f.count))
        return Request::refused(QStringLiteral("你输入的数据长度格式有误!"));
    if (!isNumeric(f.start))
        return Request::refused(QStringLiteral("你输入的起始地址格式有误!"));
    const double count = *wholeNumber(f.count);
    // Written as a negated range so that a value that compares false with everything, such as NaN,
    // is refused too.
    if (!(count >= 1 && count <= 10))
        return Request::refused(QStringLiteral("你输入的数据长度格式有误,正确的值应该为1-10!"));
    const auto station = byteOf(f.station);
    if (!station)
        return Request::refused(QStringLiteral("你输入的设备地址超出范围，正确值范围为0-255!"));
    const auto function = roundedByte(f.function);
    if (!function)
        return Request::refused(QStringLiteral("你输入的功能码超出范围，正确值范围为0-255!"));
    const auto start = byteOf(f.start);
    if (!start)
        return Request::refused(QStringLiteral("你输入的起始地址超出范围，正确值范围为0-255!"));

    Request r;
    // The high bytes of start and count are fixed at 0, since each fits in one byte.
    r.frame = {*station, *function, 0, *start, 0, static_cast<quint8>(count)};
    r.pending = PendingRead;
    // Two bytes for each register plus five for station, function, byte count and CRC: a count of
    // 10 expects 25 bytes.
    r.replyLen = static_cast<qint16>(2 * r.frame[5] + 5);
    r.threshold = r.replyLen;
    return r;
}
