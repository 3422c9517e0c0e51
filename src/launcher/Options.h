// The program's command line: one table of options, read in one place.
#pragma once

#include <string>

#include "match/MatchOptions.h"

namespace kickmere {

struct ProgramOptions {
    MatchOptions match;       // limits, recording
    std::string replayPath;   // --replay: play a recording instead of a match
    bool server = false;      // --server: host with no screen
    std::string sessionName;  // --session, for --server
    bool help = false;
};

// Reads argv[1..argc-1]. False with a message for the user when an option is
// unknown, lacks its value, has a value out of range, or does not fit the others.
bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions* out, std::string* error);

// The usage text, one line per option.
std::string programUsage();

// Exit status for a command line that cannot be followed.
constexpr int USAGE_EXIT_STATUS = 64;

} // namespace kickmere
