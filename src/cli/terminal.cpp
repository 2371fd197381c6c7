/*
 * Asks the platform whether standard error and input are terminals, and turns signals into flags
 * that the running program polls. The handlers just store a volatile sig_atomic_t, which a signal
 * handler may portably do, and leave the work to whoever polls.
 */
#include "cli/terminal.h"

#include <QtGlobal>
#include <csignal>
#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

volatile std::sig_atomic_t interruptSeen = 0;
volatile std::sig_atomic_t reloadAsked = 0;

extern "C" void onInterrupt(int)
{
    interruptSeen = 1;
}

extern "C" void onReload(int)
{
    reloadAsked = 1;
}

} // namespace

bool stderrIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

bool stdinIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin));
#else
    return isatty(STDIN_FILENO);
#endif
}

void catchInterrupt()
{
    std::signal(SIGINT, onInterrupt);
    // What a service manager sends to stop a program: ended as cleanly as Ctrl-C.
    std::signal(SIGTERM, onInterrupt);
}

bool interrupted()
{
    return interruptSeen != 0;
}

void catchReload()
{
#ifndef Q_OS_WIN
    std::signal(SIGHUP, onReload);
#endif
}

bool takeReload()
{
    if (!reloadAsked)
        return false;
    // Cleared before the caller reloads, so a SIGHUP during the reload is kept for the next call.
    reloadAsked = 0;
    return true;
}
