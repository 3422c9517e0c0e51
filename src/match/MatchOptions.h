// What the command line asks of a match beyond the dialog's settings: limits
// that end it, a file to record it into, and whether it runs with no screen.
// Left at their defaults, the match is exactly the dialog's.
#pragma once

#include <string>

#include "world/MatchLimits.h"

namespace kickmere {

struct MatchOptions {
    MatchLimits limits;      // for a match this machine owns; a client takes the server's
    std::string recordPath;  // "" records nothing
    bool headless = false;   // no window, no keys, no drawing: the server with no screen
};

// Set by the program entry before the match starts; read once at match start.
extern MatchOptions matchOptions;

} // namespace kickmere
