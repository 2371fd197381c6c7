/*
 * Turns typed fields, or plain numbers, into a read request. All four fields are tested for being
 * numeric before any range is tested, and the first failure is the one refused. Neither function
 * adds a CRC to its frame.
 */
#include "modbus/readframe.h"

#include "text/numeric.h"

Request readRegisters(const ReadFields& f)
{
    using namespace numeric;
    if (!isNumeric(f.station))
        return Request::refused(Refusal::StationNotNumeric);
    if (!isNumeric(f.function))
        return Request::refused(Refusal::FunctionNotNumeric);
    if (!isNumeric(f.count))
        return Request::refused(Refusal::CountNotNumeric);
    if (!isNumeric(f.start))
        return Request::refused(Refusal::StartNotNumeric);
    const double count = *wholeNumber(f.count);
    // Written as a negated range so that a NaN would be refused too.
    if (!(count >= 1 && count <= 10))
        return Request::refused(Refusal::CountOutOfRange);
    const auto station = byteOf(f.station);
    if (!station)
        return Request::refused(Refusal::StationOutOfRange);
    const auto function = roundedByte(f.function);
    if (!function)
        return Request::refused(Refusal::FunctionOutOfRange);
    // The start must fit one byte, because the high byte of the address is sent as 0.
    const auto start = byteOf(f.start);
    if (!start)
        return Request::refused(Refusal::StartOutOfRange);

    Request r;
    r.frame = {*station, *function, 0, *start, 0, static_cast<quint8>(count)};
    r.pending = PendingRead;
    // 10 registers give 2 * 10 + 5 = 25 bytes.
    r.replyLen = static_cast<qint16>(2 * r.frame[5] + 5);
    r.threshold = r.replyLen;
    return r;
}

Frame oneRegisterRead(int station, int reg)
{
    // Only the low byte of reg is kept, so it must be 0..255.
    return {quint8(station), 3, 0, quint8(reg), 0, 1};
}
