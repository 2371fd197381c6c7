#pragma once

class Session;

// The commands of qh74t20-cli, each in a file of its own; each returns its exit code.
namespace command {

int ports(Session& s);
int scan(Session& s);
int read(Session& s);
int watch(Session& s);
int identify(Session& s);
int set(Session& s);
int address(Session& s);
int backup(Session& s);
int restore(Session& s);
int commission(Session& s);
int history(Session& s);
int control(Session& s);
int lamps(Session& s);

// Runs the command the arguments name.
int run(Session& s);

} // namespace command
