/*
 * Hands the session to the handler in its command's row.
 */
#include "cli/commands.h"

#include "cli/options.h"
#include "cli/session.h"

namespace command {

int run(Session& s)
{
    return commandRow(s.args().command).run(s);
}

} // namespace command
