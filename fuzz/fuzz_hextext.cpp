// Hex texts of any block: three characters a byte, and they read back as the bytes.
#include "text/hextext.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString dump = dumpText(bytes);
    const QString frame = frameText(bytes);
    if (dump.size() != 3 * bytes.size() || frame.size() != 3 * bytes.size())
        std::abort();
    if (QByteArray::fromHex(dump.toLatin1()) != bytes ||
        QByteArray::fromHex(frame.toLatin1()) != bytes)
        std::abort();
    if (!bytes.isEmpty() && (!dump.startsWith(u' ') || !frame.endsWith(u' ')))
        std::abort();
    for (QChar c : dump)
        if (c != u' ' && !(c >= u'0' && c <= u'9') && !(c >= u'A' && c <= u'F'))
            std::abort();
    return 0;
}
