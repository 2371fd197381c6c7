#include "service/watch.h"
#include "cli/commands.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "cli/watchoptions.h"

#include <QCoreApplication>

namespace {

// The command line as what runs a watch: its session's line and words, the process's
// signals, and the configuration its arguments and file give on a reload.
class CommandLineHost : public WatchHost {
public:
    explicit CommandLineHost(Session& s) : s_(s) {}

    ModbusMaster& master() override { return s_.master(); }
    std::optional<int> openLine(const WatchConfig& config) override
    {
        // A DTU dials in when it will: the watch starts without one and takes it then.
        return s_.open(config.baud, Session::Wait::NotForADtu);
    }
    QTextStream& err() override { return s_.err(); }
    void error(const QString& line) override { s_.error(line); }
    void print(const QString& line) override { s_.print(line); }
    void catchSignals() override
    {
        catchInterrupt();
        catchReload();
    }
    bool interrupted() override { return ::interrupted(); }
    bool takeReload() override { return ::takeReload(); }

    std::variant<WatchConfig, ReloadRefusal> reread() override
    {
        const ParsedArgs parsed = parseArgs(QCoreApplication::arguments());
        if (!parsed.args)
            return ReloadRefusal{ReloadRefusal::Kind::Unreadable, parsed.why};
        auto built = watchConfig(*parsed.args);
        if (const auto* wrong = std::get_if<WatchConfigError>(&built))
            return ReloadRefusal{ReloadRefusal::Kind::Unreadable, wrong->why};
        pending_ = parsed.args;
        return std::get<WatchConfig>(std::move(built));
    }
    void reloaded() override
    {
        if (pending_)
            s_.setArgs(*std::exchange(pending_, std::nullopt));
    }

private:
    Session& s_;
    std::optional<CliArgs> pending_; // what reread() read, until taken
};

} // namespace

namespace command {

int watch(Session& s)
{
    const auto config = watchConfig(s.args());
    if (const auto* wrong = std::get_if<WatchConfigError>(&config)) {
        s.error(wrong->why);
        return wrong->exitCode;
    }
    CommandLineHost host(s);
    return Watch(host, std::get<WatchConfig>(config)).run();
}

} // namespace command
