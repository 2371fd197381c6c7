#include "cli/commands.h"

#include "cli/session.h"

#include <QHash>

namespace command {

int run(Session& s)
{
    static const QHash<QString, int (*)(Session&)> commands = {
        {QStringLiteral("ports"), ports}, {QStringLiteral("scan"), scan},
        {QStringLiteral("read"), read},   {QStringLiteral("watch"), watch},
        {QStringLiteral("set"), set},     {QStringLiteral("address"), address},
    };
    // parseArgs lets through only the commands above.
    return commands.value(s.args().command)(s);
}

} // namespace command
