// The subcommands of the qel host. Each takes the arguments after its name and returns an exit
// code (cli.hpp); a new subcommand is one function here and one row of the table in main.cpp.
#pragma once

#include <span>
#include <string_view>

namespace qeltool {

int runSolve(std::span<const std::string_view> args);
int runDump(std::span<const std::string_view> args);
int runCompose(std::span<const std::string_view> args);
int runSky(std::span<const std::string_view> args);
int runReport(std::span<const std::string_view> args);
int runConvert(std::span<const std::string_view> args);

}  // namespace qeltool
