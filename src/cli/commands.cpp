#include "cli/commands.h"

#include "cli/session.h"

#include <QHash>

namespace command {

int run(Session& s)
{
    static const QHash<QString, int (*)(Session&)> commands = {
        {QStringLiteral("ports"), ports},       {QStringLiteral("scan"), scan},
        {QStringLiteral("read"), read},         {QStringLiteral("watch"), watch},
        {QStringLiteral("identify"), identify}, {QStringLiteral("set"), set},
        {QStringLiteral("address"), address},   {QStringLiteral("backup"), backup},
        {QStringLiteral("restore"), restore},   {QStringLiteral("commission"), commission},
        {QStringLiteral("history"), history},
    };
    // parseArgs lets through only the commands above.
    return commands.value(s.args().command)(s);
}

} // namespace command
