// kickmere's command line. Every option is one row of the table in
// CommandLine.cpp; the lobby launcher hands its game options on unchanged,
// so a new row works through it too.
#pragma once

#include <string>

#include "match/GameOptions.h"

namespace kickmere {

// The exit status for a command line that cannot be used.
constexpr int USAGE_EXIT_STATUS = 64;
// The exit status when the game could not do what it was started for (no
// window could be opened, a replay that is not whole); standard error says why.
constexpr int FAILURE_EXIT_STATUS = 1;

enum CommandLineResult { CommandLineRun, CommandLineHelp, CommandLineVersion, CommandLineBad };

// Reads argv[1..argc-1] into options. CommandLineBad leaves a one-line reason
// in error; options given before the bad one are kept, but the caller should
// not run.
CommandLineResult parseCommandLine(int argc, const char* const* argv, GameOptions& options, std::string& error);

// The usage text, one line per option.
std::string commandLineUsage();

// What --version prints: the program's name and the version the build declares.
std::string versionLine(const char* program);

} // namespace kickmere
