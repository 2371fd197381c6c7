#include "readframe.h"

#include "numeric.h"

namespace {

Request rejected(const char16_t* message)
{
    Request r;
    r.rejection = QString::fromUtf16(message);
    return r;
}

} // namespace

Request readRegisters(const ReadFields& f)
{
    using namespace numeric;
    if (!isNumeric(f.station))
        return rejected(u"你输入的设备地址格式有误!");
    if (!isNumeric(f.function))
        return rejected(u"你输入的功能码格式有误!");
    if (!isNumeric(f.count))
        return rejected(u"你输入的数据长度格式有误!");
    if (!isNumeric(f.start))
        return rejected(u"你输入的起始地址格式有误!");
    const double count = *wholeNumber(f.count);
    if (!(count >= 1 && count <= 10))
        return rejected(u"你输入的数据长度格式有误,正确的值应该为1-10!");
    const auto station = byteOf(f.station);
    if (!station)
        return rejected(u"你输入的设备地址超出范围，正确值范围为0-255!");
    const auto function = roundedByte(f.function);
    if (!function)
        return rejected(u"你输入的功能码超出范围，正确值范围为0-255!");
    const auto start = byteOf(f.start);
    if (!start)
        return rejected(u"你输入的起始地址超出范围，正确值范围为0-255!");

    Request r;
    r.frame = {*station, *function, 0, *start, 0, static_cast<quint8>(count)};
    r.pending = PendingRead;
    r.replyLen = static_cast<qint16>(2 * r.frame[5] + 5);
    r.threshold = r.replyLen;
    return r;
}
