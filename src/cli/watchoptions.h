#pragma once

#include "cli/cliargs.h"
#include "service/watchconfig.h"

#include <variant>

// The configuration the options give; what is wrong with them otherwise, with the exit
// code to end with.
struct WatchConfigError {
    int exitCode = ExitUsage;
    QString why;
};
std::variant<WatchConfig, WatchConfigError> watchConfig(const CliArgs& args);

// How the options judge the stations (the table has checked each value).
SiteJudge::Settings judgeSettingsOf(const CliArgs& args);
