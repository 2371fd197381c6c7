// The request builders: any texts in the boxes they read. A request is either
// refused with a message or carries only what its frame can hold.
#include "modbus/readframe.h"
#include "modbus/requests.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace {

// Texts separated by newlines.
QStringList texts(const uint8_t* data, size_t size)
{
    const QString all = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QStringList parts = all.split(u'\n');
    while (parts.size() < 4)
        parts << QString();
    return parts;
}

// A refused request carries nothing that could be sent.
void check(const Request& r)
{
    if (!r.accepted() && (r.pending != PendingNone || r.frame != Frame{}))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int index = data[0] % 8;
    const QStringList t = texts(data + 1, size - 1);

    const Request read = readRegisters({t[0], t[1], t[2], t[3]});
    check(read);
    if (read.accepted()) {
        const int count = read.frame[5];
        if (count < 1 || count > 10 || read.replyLen != 5 + 2 * count || read.frame[2] != 0 ||
            read.frame[4] != 0 || read.pending != PendingRead)
            std::abort();
    }

    const Request write = parameterWrite(index, t[0], t[1]);
    check(write);
    if (write.accepted() && (write.frame[1] != 6 || write.frame[2] != 0x0A ||
                             write.frame[3] != index + 1 || write.replyLen != 6))
        std::abort();

    const Request change = changeAddress(t[2], t[3]);
    check(change);
    if (change.accepted() &&
        (change.frame[0] == 0 || change.frame[5] == 0 || change.frame[5] > 250))
        std::abort();
    return 0;
}
