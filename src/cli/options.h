#pragma once

#include "cli/cliargs.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

// The options of qh74t20-cli as one table: a row says an option's name, its value's
// name, which commands take it, its help for each, its default for each, the bounds of
// its value, where the value lands in CliArgs, the option it goes with, and whether a
// configuration file may give it. The help, the parser, the configuration file and the
// checks all read the table, so that an option and its default are stated once.

// A whole number's bounds and what it counts ("ms"), for the message that refuses it.
struct Bounds {
    qint64 low = 0;
    qint64 high = 0;
    const char* unit = "";
    const char* message = nullptr; // instead of "must be LOW to HIGH UNIT"
};

// Where an option's value lands. A custom landing checks the value itself and says
// what is wrong with it; %1 in what it says is the option as it was named.
// A field of one of CliArgs' parts is named by in<&CliArgs::part, &Part::field>.
using CustomLanding = std::function<std::optional<QString>(CliArgs&, const QString& value)>;
template <typename T> using PartField = T& (*)(CliArgs&);
using Landing = std::variant<bool CliArgs::*, QString CliArgs::*, int CliArgs::*, qint64 CliArgs::*,
                             std::optional<int> CliArgs::*, std::optional<QString> CliArgs::*,
                             PartField<bool>, PartField<QString>, PartField<int>, PartField<qint64>,
                             PartField<std::optional<QString>>, CustomLanding>;

template <auto Part, auto Field> inline constexpr auto in = +[](CliArgs& a) -> auto&
{
    return (a.*Part).*Field;
};

struct OptionHelp {
    Commands commands; // empty: every command the row serves that no other help names
    QString text;
};

// What an option is when it is not given, for some of its commands (none: every command
// no other default names): a value landed in CliArgs before the options are read, or
// only said, for a default the command works out itself (the line's timeout, say).
struct OptionDefault {
    Commands commands;
    QString value;
    bool landed = true;
};

struct OptionRow {
    OptionRow(QString name, QString valueName, Commands commands, Landing landing)
        : name(std::move(name)), valueName(std::move(valueName)), commands(std::move(commands)),
          landing(std::move(landing))
    {
    }
    // The table's columns besides the first, set as a row is written.
    OptionRow& withHelp(Commands forCommands, QString text)
    {
        help << OptionHelp{std::move(forCommands), std::move(text)};
        return *this;
    }
    OptionRow& withHelp(QString text) { return withHelp({}, std::move(text)); }
    OptionRow& defaultsTo(Commands forCommands, QString value)
    {
        defaults << OptionDefault{std::move(forCommands), std::move(value), true};
        return *this;
    }
    OptionRow& defaultsTo(QString value) { return defaultsTo({}, std::move(value)); }
    OptionRow& saysDefault(Commands forCommands, QString text)
    {
        defaults << OptionDefault{std::move(forCommands), std::move(text), false};
        return *this;
    }
    // An option that means something only beside another ("goes with --serve").
    OptionRow& goesWith(QString option)
    {
        partner = std::move(option);
        return *this;
    }
    OptionRow& within(Bounds b)
    {
        bounds = b;
        return *this;
    }
    OptionRow& inConfig()
    {
        config = true;
        return *this;
    }
    // A key of the configuration file alone, never an option of the command line.
    OptionRow& fileOnly()
    {
        config = true;
        onCommandLine = false;
        return *this;
    }
    OptionRow& bare(QString value)
    {
        bareValue = std::move(value);
        return *this;
    }
    // Given again and again, each value landed in turn ("--light-source 1-4:hps
    // --light-source 5:sun"); in a configuration file, a key on several lines.
    OptionRow& repeatable()
    {
        repeats = true;
        return *this;
    }

    QString name;
    QString valueName; // empty: a flag
    Commands commands;
    QList<OptionHelp> help;
    QList<OptionDefault> defaults;
    QString partner; // the option it goes with; empty: none
    Landing landing;
    std::optional<Bounds> bounds;
    bool config = false; // a configuration file may give it
    bool onCommandLine = true;
    bool repeats = false;
    // The value of an option given bare, for an option whose value may be left out.
    QString bareValue;

    bool isFlag() const { return valueName.isEmpty(); }
    // The help for command (none: the help no command has of its own), its default said
    // at the end.
    QString helpFor(std::optional<Command> command) const;
    std::optional<OptionDefault> defaultFor(std::optional<Command> command) const;
    // Puts value into args; what is wrong otherwise, naming the option as named.
    std::optional<QString> land(CliArgs& args, const QString& value, const QString& named) const;
};

class Session;

// A command: its name, how its usage line and help show it, and what runs it.
struct CommandRow {
    Command id;
    QString name;
    QString arguments; // as the usage line shows them
    QString summary;
    int positionals = 0;
    int (*run)(Session&) = nullptr;
};

const QList<CommandRow>& commandTable();
const CommandRow& commandRow(Command command);
const QList<OptionRow>& optionTable();

// The row of an option for a command, as the command line or a configuration file
// gives it; nothing when the command does not take it from there.
const OptionRow* optionFor(const QString& name, Command command);
const OptionRow* configKeyFor(const QString& name, Command command);
// The names of the options a command takes on the command line, in the table's order.
QStringList optionsOf(Command command);
