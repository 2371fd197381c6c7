#pragma once

#include "cli/cliargs.h"
#include "control/zonelight.h"
#include "service/watchconfig.h"

#include <variant>

// The configuration the options give; what is wrong with them otherwise, with the exit
// code to end with.
struct WatchConfigError {
    int exitCode = ExitUsage;
    QString why;
};
std::variant<WatchConfig, WatchConfigError> watchConfig(const CliArgs& args);

// The lamps' measured light in the file beside the configuration (lampsLightPath), none
// if there is none; what is wrong with it otherwise.
std::variant<QMap<QString, LampsLight>, QString> lampsLightsBeside(const QString& config);

// How the options judge the stations (the table has checked each value).
SiteJudge::Settings judgeSettingsOf(const CliArgs& args);
