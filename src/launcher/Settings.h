// The choices a player makes once and finds again at the next start: the
// configuration window's settings, the player name and the limits, kept in a
// plain text file under $XDG_CONFIG_HOME/kickmere/ (~/.config/kickmere/).
#pragma once

#include <string>

#include "match/MatchSettings.h"
#include "world/MatchLimits.h"

namespace kickmere {

const char* const SETTINGS_FILE_NAME = "settings";
// A kept file larger than this is no settings file of ours.
constexpr size_t MAX_SETTINGS_FILE_BYTES = 64 * 1024;

struct KeptSettings {
    MatchSettings match = MatchSettings::dialogDefaults();
    std::string playerName; // "" plays under the login name
    MatchLimits limits;
    std::string provider; // the service provider's name; "" for none
    std::string address;  // the host address last typed for it
    std::string directory; // or the session directory's address ("host[:port]") typed instead

    bool operator==(const KeptSettings& o) const;
};

// The folder the settings live in, or "" when neither XDG_CONFIG_HOME nor
// HOME names an absolute folder.
std::string settingsFolder();

// The file's text: one "name = value" line per setting.
std::string settingsText(const KeptSettings& kept);
// Reads a file's text; false, with the line's number and what is wrong in
// error, when any line is not a setting of ours with a usable value. Names
// it does not know are passed over, so that an older game reads a newer file.
bool readSettingsText(const std::string& text, KeptSettings* kept, std::string* error);

// The kept settings, or the defaults: a missing file is a first start and
// says nothing; any other file that cannot be used says so in one line on
// standard error.
KeptSettings loadSettings();
// Writes them, making the folder when it is missing; a failure says so in
// one line on standard error and changes nothing else.
bool saveSettings(const KeptSettings& kept);

// The limits for this run: the command line's where it gave one, else the
// kept ones.
MatchLimits limitsForRun(const MatchLimits& commandLine, const MatchLimits& kept);
// The limits to keep after a run: what the window shows, except a limit that
// only the command line asked for, which lasts for that run alone.
MatchLimits limitsToKeep(const MatchLimits& shown, const MatchLimits& commandLine, const MatchLimits& kept);

} // namespace kickmere
