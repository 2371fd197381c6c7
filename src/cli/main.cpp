// qh74t20-cli: QH74T20 illuminance sensors from scripts and the shell.

#include "cli/cliargs.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "version/version.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <cstdio>

int main(int argc, char* argv[])
{
    // Qt's own event loop: the GLib one costs a third more system calls a request,
    // and a command line has no GLib neighbours to share a loop with.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qh74t20-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QH74T20_VERSION));
    // Qt's client reports each garbled frame itself; the commands say what came of it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.modbus*=false"));

    const ParsedArgs parsed = parseArgs(QCoreApplication::arguments());
    if (!parsed.args) {
        std::fputs(qPrintable(parsed.text + u'\n'), parsed.toStderr ? stderr : stdout);
        return parsed.exitCode;
    }
    Session session(*parsed.args);
    return command::run(session);
}
