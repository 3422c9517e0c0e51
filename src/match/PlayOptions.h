// The game's command line: how the match window is shown and heard. Plain
// C++ without Allegro, so that the lobby launcher can check the options it
// hands on with the same rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kickmere {

constexpr int32_t MAX_WINDOW_SCALE = 8;

struct PlayOptions {
    int32_t scale = 0;   // the window as a multiple of the picture; 0: the largest that fits
    bool markers = true; // mark the discs this machine's humans drive
    bool muted = false;
};

// The options as a user reads them in a usage line.
constexpr const char* PLAY_OPTIONS_USAGE = "[--scale N] [--no-markers] [--mute]";

// How many of args, from index at, form one game option (the option and its
// value, if it takes one); 0 when args[at] is not a game option.
int32_t playOptionLength(const std::vector<std::string>& args, std::size_t at);

// Reads every argument as a game option into options. Returns "" or what is
// wrong, for the user.
std::string parsePlayOptions(const std::vector<std::string>& args, PlayOptions& options);

// The options chosen for this run.
extern PlayOptions playOptions;

} // namespace kickmere
