#include "modbus/replydecoder.h"

#include "sensor/illuminance.h"
#include "sensor/registers.h"
#include "text/numeric.h"

namespace {

quint8 at(const QByteArray& block, qsizetype i)
{
    return static_cast<quint8>(block[i]);
}

// The decimal point a box's text stands for: a number equal to one of 0..4.
std::optional<int> decimalPointOf(QStringView text)
{
    const auto point = numeric::number(text);
    for (int d = 0; point && d <= 4; ++d)
        if (*point == d)
            return d;
    return std::nullopt;
}

void decodeRegisters(ReplyEffects& effects, const QList<quint16>& registers, const ReadSent& sent,
                     const QString& decimalText)
{
    effects.registers = registers;
    for (int j = 0; j < registers.size(); ++j) {
        const int value = registers[j];
        const int t = j + sent.start;
        if (t == 0) {
            if (const auto point = decimalPointOf(decimalText))
                effects.values.append({0, *scaledIlluminance(value, *point)});
        } else if (t < RegisterCount) {
            effects.values.append({t, numeric::decimalText(value)});
        }
        if (j < RegisterCount)
            effects.blackened.append(j);
    }
}

} // namespace

ReplyEffects decodeReply(PendingKind pending, const QByteArray& block, const ReadSent& sent,
                         const QString& decimalText)
{
    ReplyEffects effects;
    switch (pending) {
    case PendingRead:
        // A corrupted or foreign block must never show as a measurement.
        effects.verdict = checkReadReply(block, sent);
        if (const auto registers = replyRegisters(block, sent))
            decodeRegisters(effects, *registers, sent, decimalText);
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
