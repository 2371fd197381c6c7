// Reply decoding: any block under any kind of reply expected, with any texts in
// the start-register and decimal-point boxes.
#include "modbus/replydecoder.h"
#include "modbus/requests.h"
#include "text/numeric.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Takes one length-prefixed text off the front of the input and moves data and size past it, so
// the next call starts at the next field.
QString takeText(const uint8_t*& data, size_t& size)
{
    if (size == 0)
        return QString();
    // The length byte is capped by the bytes left: 05 41 42 gives min(5, 2) = 2 and the text "AB".
    const size_t length = std::min<size_t>(data[0], size - 1);
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(length));
    data += length + 1;
    size -= length + 1;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // The last entry is a number cast to the type, so decoding is also tried with a kind that has
    // no name here.
    static const PendingKind kinds[] = {PendingNone, PendingRead, PendingChangeAddr,
                                        PendingAddrReply, PendingKind(7)};
    const PendingKind pending = kinds[data[0] % 5];
    const ReadSent sent{data[1], data[2], data[3]};
    data += 4;
    size -= 4;
    const QString decimal = takeText(data, size);
    const QByteArray block(reinterpret_cast<const char*>(data), qsizetype(size));

    const ReplyEffects e = decodeReply(pending, block, sent, decimal);
    for (const auto& write : e.values) {
        if (write.box < 0 || write.box > 9)
            std::abort();
        const auto value = numeric::number(write.text);
        // A register holds 16 bits, so 65535 is the highest value a box may show.
        if (!value || *value < 0 || *value > 65535)
            std::abort();
    }
    for (int j : e.blackened)
        if (j < 0 || j > 9)
            std::abort();
    // Without a pending read, green must stay set and no box may get a value.
    if (pending != PendingRead && (!e.green || !e.values.isEmpty()))
        std::abort();
    if (pending == PendingRead && e.green != (e.verdict == ReadVerdict::Decoded))
        std::abort();
    if (e.address) {
        const auto a = numeric::number(*e.address);
        if (!a || *a < 0 || *a > 255)
            std::abort();
    }
    return 0;
}
