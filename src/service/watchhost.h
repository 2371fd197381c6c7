#pragma once

#include "service/watchconfig.h"

#include <QString>
#include <QTextStream>
#include <optional>
#include <variant>

class ModbusMaster;

// Why a reload keeps the running configuration.
struct ReloadRefusal {
    enum class Kind {
        Unreadable,   // the options or the file do not make a configuration
        NeedsRestart, // a part that changes only with a restart would change
    };
    Kind kind;
    QString why; // in the journal's words, with nothing of a usage message around it
};

// What a watch needs of the program that runs it: the line and its master, where its
// words go, the process's signals and the configuration as it stands now. The command
// line is one such program; a test may be another.
class WatchHost {
public:
    virtual ~WatchHost() = default;

    virtual ModbusMaster& master() = 0;
    // Opens the line the configuration names; the exit code of a failure, said, or
    // nothing. A DTU is not waited for: the watch takes it whenever it dials in.
    virtual std::optional<int> openLine(const WatchConfig& config) = 0;

    // The journal: standard error, line by line.
    virtual QTextStream& err() = 0;
    // An error, as the program says errors.
    virtual void error(const QString& line) = 0;
    // A line of standard output.
    virtual void print(const QString& line) = 0;

    // From now on Ctrl-C, SIGTERM and SIGHUP are the watch's to take; until then (the
    // line being opened) they do what they always do.
    virtual void catchSignals() = 0;
    // Ctrl-C or SIGTERM: whether the watch is to end.
    virtual bool interrupted() = 0;
    // SIGHUP: whether a reload was asked since the last time asked.
    virtual bool takeReload() = 0;
    // The configuration its sources give now, or why they give none.
    virtual std::variant<WatchConfig, ReloadRefusal> reread() = 0;
    // The configuration reread() gave is the running one from now on.
    virtual void reloaded() = 0;
};
