/*
 * Works out what a received block changes, choosing the decoding by the kind of reply expected.
 * Read replies must pass isWholeReadReply before decodeRegisters looks at their data, because its
 * indexing relies on the length checked there. The two address replies yield only an address.
 */
#include "replydecoder.h"

#include "crc.h"
#include "numeric.h"
#include "requests.h"

namespace {

quint8 at(const QByteArray& block, qsizetype i)
{
    // A plain char may be signed, so without the cast the byte 0xFF could come out as -1 instead
    // of 255.
    return static_cast<quint8>(block[i]);
}

bool isWholeReadReply(const QByteArray& block, const ReadSent& sent)
{
    // The byte count is at index 2, so three bytes must be there before it is read.
    if (block.size() < 3)
        return false;
    const int n = at(block, 2);
    // The n data bytes have three before them and two of CRC after. Bytes beyond that are
    // tolerated.
    if (block.size() < 5 + n || at(block, 0) != sent.station || at(block, 1) != sent.function)
        return false;
    // 2 + n is the index of the last byte before the CRC.
    const Crc crc = Crc16(reinterpret_cast<const quint8*>(block.constData()), 2 + n);
    return at(block, 3 + n) == crc.HiByte && at(block, 4 + n) == crc.LoByte;
}

// The illuminance as the sensor's decimal point (0..4) places it; nothing for any other point.
std::optional<QString> scaled(int value, const QString& decimalText)
{
    const auto point = numeric::number(decimalText);
    if (!point)
        return std::nullopt;
    // The value must equal a whole 0 to 4 exactly: 12345 with a point of 2 becomes 123.45, while
    // 2.5 gives nothing.
    static const double divisors[] = {1, 10, 100, 1000, 10000};
    for (int d = 0; d <= 4; ++d)
        if (*point == d)
            return numeric::decimalText(value / divisors[d]);
    return std::nullopt;
}

void decodeRegisters(ReplyEffects& effects, const QByteArray& block, const ReadSent& sent,
                     const QString& decimalText)
{
    const int n = at(block, 2);
    // Runs once for each complete pair: with n = 4, j takes 0 and 1. Each value comes high byte
    // first, so 0x01 0x2C is 300.
    for (int j = 0; 3 + 2 * j <= n + 1; ++j) {
        const int value = at(block, 3 + 2 * j) * 256 + at(block, 4 + 2 * j);
        // The register number, which is also the box index. Register 0 is left unwritten when it
        // cannot be scaled, and registers past 9 have no box.
        const int t = j + sent.start;
        if (t == 0) {
            if (const auto text = scaled(value, decimalText))
                effects.values.append({0, *text});
        } else if (t <= 9) {
            effects.values.append({t, numeric::decimalText(value)});
        }
        if (j <= 9)
            effects.blackened.append(j);
    }
}

} // namespace

ReplyEffects decodeReply(qint16 pending, const QByteArray& block, const ReadSent& sent,
                         const QString& decimalText)
{
    ReplyEffects effects;
    switch (pending) {
    case PendingRead:
        // A corrupted or foreign block must never show as a measurement.
        if (isWholeReadReply(block, sent))
            decodeRegisters(effects, block, sent, decimalText);
        else
            effects.green = false;
        break;
    case PendingChangeAddr:
        if (block.size() >= 4)
            effects.address = QString::number(at(block, 3));
        break;
    case PendingAddrReply:
        if (!block.isEmpty())
            effects.address = QString::number(at(block, 0));
        break;
    // Other kinds change nothing but still leave green at its default of true.
    default:
        break;
    }
    return effects;
}
