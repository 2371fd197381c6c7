#include "cli/commands.h"

#include "cli/options.h"
#include "cli/session.h"

namespace command {

int run(Session& s)
{
    // parseArgs lets through only the commands of the table.
    for (const CommandRow& c : commandTable())
        if (c.name == s.args().command)
            return c.run(s);
    return ExitUsage;
}

} // namespace command
