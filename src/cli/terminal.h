#pragma once

// Whether standard error is a terminal: progress is drawn only for a person.
bool stderrIsTerminal();
// Whether standard input is: a person's answer ends its own line.
bool stdinIsTerminal();

// From now on Ctrl-C (and SIGTERM, as systemctl stop sends it) sets a flag instead of
// ending the program, so that a command can end cleanly and say what it did.
void catchInterrupt();
bool interrupted();

// From now on SIGHUP (systemctl reload) asks for the configuration to be read again;
// takeReload() tells once whether it was asked since.
void catchReload();
bool takeReload();
