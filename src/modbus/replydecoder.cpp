#include "modbus/replydecoder.h"

#include "modbus/crc.h"
#include "modbus/requests.h"
#include "text/numeric.h"

namespace {

quint8 at(const QByteArray& block, qsizetype i)
{
    return static_cast<quint8>(block[i]);
}

void decodeRegisters(ReplyEffects& effects, const QByteArray& block, const ReadSent& sent,
                     const QString& decimalText)
{
    const int n = at(block, 2);
    for (int j = 0; 3 + 2 * j <= n + 1; ++j) {
        const int value = replyRegister(block, j);
        effects.registers.append(quint16(value));
        const int t = j + sent.start;
        if (t == 0) {
            if (const auto text = scaledIlluminance(value, decimalText))
                effects.values.append({0, *text});
        } else if (t <= 9) {
            effects.values.append({t, numeric::decimalText(value)});
        }
        if (j <= 9)
            effects.blackened.append(j);
    }
}

} // namespace

ReadVerdict checkReadReply(const QByteArray& block, const ReadSent& sent)
{
    if (block.size() < 3)
        return ReadVerdict::TooShort;
    if (at(block, 0) != sent.station)
        return ReadVerdict::WrongStation;
    if (at(block, 1) != sent.function)
        return ReadVerdict::WrongFunction;
    const int n = at(block, 2);
    if (block.size() < 5 + n)
        return ReadVerdict::TooShort;
    const Crc crc = Crc16(reinterpret_cast<const quint8*>(block.constData()), 2 + n);
    if (at(block, 3 + n) != crc.lowByte || at(block, 4 + n) != crc.highByte)
        return ReadVerdict::BadCrc;
    return ReadVerdict::Decoded;
}

quint16 replyRegister(const QByteArray& block, int j)
{
    return quint16(at(block, 3 + 2 * j) << 8 | at(block, 4 + 2 * j));
}

std::optional<QString> scaledIlluminance(int value, QStringView decimalText)
{
    const auto point = numeric::number(decimalText);
    if (!point)
        return std::nullopt;
    static const double divisors[] = {1, 10, 100, 1000, 10000};
    for (int d = 0; d <= 4; ++d)
        if (*point == d)
            return numeric::decimalText(value / divisors[d]);
    return std::nullopt;
}

ReplyEffects decodeReply(PendingKind pending, const QByteArray& block, const ReadSent& sent,
                         const QString& decimalText)
{
    ReplyEffects effects;
    switch (pending) {
    case PendingRead:
        // A corrupted or foreign block must never show as a measurement.
        effects.verdict = checkReadReply(block, sent);
        if (effects.verdict == ReadVerdict::Decoded)
            decodeRegisters(effects, block, sent, decimalText);
        else
            effects.green = false;
        break;
    case PendingChangeAddr:
        // The sensor's own reply carries the new address in byte 3; a standard write
        // echo has 0 there and the address in byte 5. 0 is the broadcast address,
        // no device's own, so it is never taken.
        if (block.size() >= 4 && at(block, 3) != 0)
            effects.address = QString::number(at(block, 3));
        else if (block.size() >= 6)
            effects.address = QString::number(at(block, 5));
        break;
    case PendingAddrReply:
        if (!block.isEmpty())
            effects.address = QString::number(at(block, 0));
        break;
    default:
        break;
    }
    return effects;
}
