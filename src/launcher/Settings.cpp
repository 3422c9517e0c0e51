/*
 * Keeps the player's settings between runs in a text file of NAME = VALUE lines. A table pairs
 * each name with a writer and a checking reader, and key bindings get lines named after key set
 * and action. Loading finds the path from the environment, reads the file and parses it into a
 * fresh copy, so one bad line gives the defaults and not a mixture. Saving makes the folder,
 * writes a new file beside the old one and renames it into place. Two helpers keep limits given
 * for one run apart from the kept ones.
 */
#include "launcher/Settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher/ConfigDialog.h"
#include "session/DirectPlay.h"
#include "session/LobbySettings.h"

namespace kickmere {

namespace {

// Indexed by FieldShape, so the order must follow the enum from Rectangular to RoundFourGoals.
// These words are in users' files: renaming one makes a file that holds it count as damaged.
const char* const FIELD_NAMES[] = {"rectangular", "round-3", "round-4"};
const char* const FILE_HEADER = "# kickmere's settings, kept from one start to the next. Lines are NAME = VALUE;\n"
                                "# a name left out keeps its default.\n";

std::string fromInt(int32_t value) { return std::to_string(value); }
std::string fromBool(bool value) { return value ? "yes" : "no"; }

bool toInt(const std::string& text, int32_t low, int32_t high, int32_t* value) {
    int32_t n = 0;
    // *value is written only after the text has passed, as in the other readers of this kind.
    if (!parseSignedInteger(text.c_str(), &n) || n < low || n > high) return false;
    *value = n;
    return true;
}

bool toBool(const std::string& text, bool* value) {
    if (text != "yes" && text != "no") return false;
    *value = text == "yes";
    return true;
}

// Printable, on one line, within the bound: what the window could have taken.
bool toText(const std::string& text, size_t longest, std::string* value) {
    if (text.size() > longest) return false;
    // A line feed inside a value would split its line in the file. Bytes from 0x80 up pass, so
    // UTF-8 names are accepted.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    *value = text;
    return true;
}

// A directory's "host[:port]", or none.
bool toDirectory(const std::string& text, std::string* value) {
    std::string host;
    uint16_t port = 0;
    // Host and port are split off only to check the form; the text is kept as it was typed.
    if (!text.empty() && !splitHostPort(text, &host, &port)) return false;
    *value = text;
    return true;
}

// One line of the file: its name, how it is written and how it is read back.
struct SettingRow {
    const char* name;
    // Whatever write gives, read has to accept, or a file saved by this program would be refused
    // as damaged at the next start.
    std::string (*write)(const KeptSettings& k);
    bool (*read)(const std::string& text, KeptSettings* k);
};

// Sides and the computer players are kept as the window's editable boxes
// take them, any signed number; the lists' values only within their lists.
const SettingRow ROWS[] = {
    {"player-name", [](const KeptSettings& k) { return k.playerName; },
     [](const std::string& t, KeptSettings* k) { return toText(t, MAX_NAME_LENGTH, &k->playerName); }},
    {"keypad-side", [](const KeptSettings& k) { return fromInt(k.match.keypadSide); },
     [](const std::string& t, KeptSettings* k) { return toInt(t, INT32_MIN, INT32_MAX, &k->match.keypadSide); }},
    {"keyboard-side", [](const KeptSettings& k) { return fromInt(k.match.keyboardSide); },
     [](const std::string& t, KeptSettings* k) { return toInt(t, INT32_MIN, INT32_MAX, &k->match.keyboardSide); }},
    {"mouse-side", [](const KeptSettings& k) { return fromInt(k.match.mouseSide); },
     [](const std::string& t, KeptSettings* k) { return toInt(t, INT32_MIN, INT32_MAX, &k->match.mouseSide); }},
    {"gamepad-side", [](const KeptSettings& k) { return fromInt(k.match.gamepadSide); },
     [](const std::string& t, KeptSettings* k) { return toInt(t, INT32_MIN, INT32_MAX, &k->match.gamepadSide); }},
    {"field", [](const KeptSettings& k) { return std::string(FIELD_NAMES[k.match.fieldShape]); },
     [](const std::string& t, KeptSettings* k) {
         // A word that is not in the table, such as "round-5", leaves the shape alone and makes
         // the line a bad one.
         for (int shape = Rectangular; shape <= RoundFourGoals; ++shape)
             if (t == FIELD_NAMES[shape]) {
                 k->match.fieldShape = FieldShape(shape);
                 return true;
             }
         return false;
     }},
    {"balls", [](const KeptSettings& k) { return fromInt(k.match.ballCount); },
     [](const std::string& t, KeptSettings* k) { return toInt(t, 1, 5, &k->match.ballCount); }},
    {"computer-players", [](const KeptSettings& k) { return fromInt(k.match.minComputerPlayers); },
     [](const std::string& t, KeptSettings* k) {
         return toInt(t, INT32_MIN, INT32_MAX, &k->match.minComputerPlayers);
     }},
    {"continuous-play", [](const KeptSettings& k) { return fromBool(k.match.continuousPlay); },
     [](const std::string& t, KeptSettings* k) { return toBool(t, &k->match.continuousPlay); }},
    {"goals", [](const KeptSettings& k) { return fromInt(k.limits.goals); },
     [](const std::string& t, KeptSettings* k) { return toInt(t, 0, MAX_GOAL_LIMIT, &k->limits.goals); }},
    {"minutes", [](const KeptSettings& k) { return fromInt(k.limits.minutes); },
     [](const std::string& t, KeptSettings* k) { return toInt(t, 0, MAX_MINUTE_LIMIT, &k->limits.minutes); }},
    {"provider", [](const KeptSettings& k) { return k.provider; },
     [](const std::string& t, KeptSettings* k) { return toText(t, MAX_NAME_LENGTH, &k->provider); }},
    {"address", [](const KeptSettings& k) { return k.address; },
     [](const std::string& t, KeptSettings* k) { return toText(t, MAX_NAME_LENGTH, &k->address); }},
    {"directory", [](const KeptSettings& k) { return k.directory; },
     [](const std::string& t, KeptSettings* k) { return toDirectory(t, &k->directory); }},
};

// The key bindings: one line per key set and action, "cursor-keys.kick = Insert".
const char* const KEY_SET_NAMES[KEY_SET_COUNT] = {"cursor-keys", "letter-keys"};

std::string keyLineName(int32_t set, int32_t action) {
    return std::string(KEY_SET_NAMES[set]) + "." + KEY_ACTIONS[action].name;
}

// Known: true, with *ok telling whether the key's name is one.
bool readKeyLine(const std::string& name, const std::string& value, KeptSettings* k, bool* ok) {
    for (int32_t set = 0; set < KEY_SET_COUNT; ++set)
        for (int32_t action = 0; action < KEY_ACTION_COUNT; ++action)
            if (name == keyLineName(set, action)) {
                const GameKey key = keyNamed(value);
                *ok = key != NoKey;
                // An unknown key is bound as NoKey too, which does no harm: *ok is false then, and
                // the caller drops the whole copy.
                k->match.keys.bind(set, action, key);
                return true;
            }
    return false;
}

const SettingRow* rowNamed(const std::string& name) {
    for (const SettingRow& row : ROWS)
        if (name == row.name) return &row;
    return nullptr;
}

std::string trimmed(const std::string& text) {
    // The carriage return counts as a blank, so a file with CRLF line ends reads the same.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    // For " ab " first is 1 and the last character kept is at 2, so the length is 2 + 1 - 1 = 2.
    return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// Relative paths are no base folder: they would move with the working folder.
std::string absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? value : "";
}

std::string settingsPath() {
    const std::string folder = settingsFolder();
    return folder.empty() ? "" : folder + "/" + SETTINGS_FILE_NAME;
}

void reportSettings(const std::string& what) {
    std::fprintf(stderr, "kickmere: %s\n", what.c_str());
}

// The whole file, when it is a regular file of a settings file's size.
// Opened without blocking, so that a pipe in its place cannot hang the start.
bool readWholeFile(const std::string& path, std::string* text, std::string* error, bool* missing) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        *error = std::strerror(errno);
        return false;
    }
    struct stat about {};
    // Asked of the open descriptor and not of the path, so the file that is checked is the one
    // that is read, even if the path is replaced in between.
    bool ok = fstat(fd, &about) == 0;
    if (!ok) *error = std::strerror(errno);
    if (ok && !S_ISREG(about.st_mode)) {
        *error = S_ISDIR(about.st_mode) ? "it is a folder" : "it is not a file";
        ok = false;
    }
    if (ok && about.st_size > off_t(MAX_SETTINGS_FILE_BYTES)) {
        *error = "it is too large";
        ok = false;
    }
    char buffer[4096];
    while (ok) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before it read anything, which is no failure; the read is
        // tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = std::strerror(errno);
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            text->append(buffer, size_t(n));
            // Counted again while reading, because a file can grow after fstat and some special
            // files report a size of 0.
            if (text->size() > MAX_SETTINGS_FILE_BYTES) {
                *error = "it is too large";
                ok = false;
            }
        }
    }
    close(fd);
    return ok;
}

bool writeWholeFile(const std::string& path, const std::string& text, std::string* error) {
    // In the same folder as the target, so that rename stays within one file system and can
    // replace the old file in a single step.
    const std::string temporary = path + ".new";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    // write may accept only part of the text: if it takes 1000 of 3000 bytes, done becomes 1000
    // and the next call goes on from there.
    size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *error = std::strerror(errno);
            ok = false;
        } else {
            done += size_t(n);
        }
    }
    // Some file systems report a failed write only at close. The call stands first in the
    // condition so that the descriptor is closed after an earlier failure too, whose message is
    // then kept.
    if (close(fd) != 0 && ok) {
        *error = std::strerror(errno);
        ok = false;
    }
    // The old file stays whole until the new one is: a full disc or a crash
    // half-way leaves the last good settings.
    if (ok && rename(temporary.c_str(), path.c_str()) != 0) {
        *error = std::strerror(errno);
        ok = false;
    }
    // A partly written file, or one that could not be renamed, is not left behind.
    if (!ok) unlink(temporary.c_str());
    return ok;
}

// Makes the folder and the ones above it that are missing, for the user alone.
bool makeFolders(const std::string& folder, std::string* error) {
    // The search starts at 1 to pass over the root's slash. "/home/a/.config" gives "/home", then
    // "/home/a", and at last npos, for which substr returns the whole path.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // EEXIST is the usual answer for the upper folders. A plain file of that name passes here
        // as well, and then the next mkdir or the opening of the file below it fails.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) return true;
    }
}

} // namespace

bool KeptSettings::operator==(const KeptSettings& o) const {
    // Two settings are equal when they would write the same file, so a new row in the table is
    // compared without a change here.
    return settingsText(*this) == settingsText(o);
}

std::string settingsFolder() {
    const std::string config = absoluteEnv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, and HOME decides instead.
    if (!config.empty()) return config + "/kickmere";
    const std::string home = absoluteEnv("HOME");
    return home.empty() ? "" : home + "/.config/kickmere";
}

std::string settingsText(const KeptSettings& kept) {
    std::string text = FILE_HEADER;
    for (const SettingRow& row : ROWS) {
        const std::string value = row.write(kept);
        // An empty value is written as "address =" with no blank at the end, and reads back as
        // empty text.
        text += std::string(row.name) + " =" + (value.empty() ? "" : " " + value) + "\n";
    }
    for (int32_t set = 0; set < KEY_SET_COUNT; ++set)
        for (int32_t action = 0; action < KEY_ACTION_COUNT; ++action)
            text += keyLineName(set, action) + " = " + keyName(kept.match.keys.keyOf(set, action)) + "\n";
    return text;
}

bool readSettingsText(const std::string& text, KeptSettings* kept, std::string* error) {
    // Starts from the defaults and not from *kept, so a name missing from the file gets its
    // default whatever the caller's struct held.
    KeptSettings read;
    size_t start = 0;
    // Blank lines and comments are counted too, so the number in the message is the one an editor
    // shows.
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        // The last line may lack its line end; start then lands past the size and the loop ends.
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // The value is what follows the first '=': a key may be called "=".
        const size_t equals = line.find('=');
        // "cursor-keys.kick = =" gives the name "cursor-keys.kick" and the value "=".
        const std::string name = equals == std::string::npos ? "" : trimmed(line.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : trimmed(line.substr(equals + 1));
        const SettingRow* row = rowNamed(name);
        bool ok = equals != std::string::npos;
        if (ok && row) ok = row->read(value, &read);
        // A name known to neither table leaves ok true, so its line is passed over and a file with
        // additional names still loads. Only a known name with a bad value, or a line without '=',
        // is an error.
        if (ok && !row) readKeyLine(name, value, &read, &ok);
        if (!ok) {
            *error = "line " + std::to_string(number) + " is not a setting";
            return false;
        }
    }
    // Judged after the last line, since a file that swaps two default keys may pass through a
    // double binding on the way.
    if (!read.match.keys.usable()) {
        *error = "a key is bound twice or is one of the match's own";
        return false;
    }
    *kept = read;
    return true;
}

KeptSettings loadSettings() {
    KeptSettings kept;
    const std::string path = settingsPath();
    if (path.empty()) return kept;
    std::string text, error;
    bool missing = false;
    if (!readWholeFile(path, &text, &error, &missing)) {
        // No file is the normal state at a first start, so it goes unreported.
        if (!missing) reportSettings("cannot read the settings in " + path + " (" + error + "); playing with the defaults");
        return kept;
    }
    if (!readSettingsText(text, &kept, &error)) {
        reportSettings("the settings in " + path + " are damaged (" + error + "); playing with the defaults");
        return KeptSettings();
    }
    return kept;
}

bool saveSettings(const KeptSettings& kept) {
    const std::string folder = settingsFolder();
    // This message stands when there is no folder, because the condition below then stops before a
    // call that could replace it.
    std::string error = "neither XDG_CONFIG_HOME nor HOME names a folder";
    if (!folder.empty() && makeFolders(folder, &error) && writeWholeFile(settingsPath(), settingsText(kept), &error))
        return true;
    reportSettings("cannot keep the settings in " + (folder.empty() ? std::string("a file") : settingsPath()) + " (" +
                   error + ")");
    return false;
}

// Each limit is decided by itself, and 0 means not given: kept goals 5 and minutes 10 with --goals
// 3 run as 3 and 10.
MatchLimits limitsForRun(const MatchLimits& commandLine, const MatchLimits& kept) {
    MatchLimits run = kept;
    if (commandLine.goals > 0) run.goals = commandLine.goals;
    if (commandLine.minutes > 0) run.minutes = commandLine.minutes;
    return run;
}

// A limit that still shows the command line's value was meant for this run, so the kept one stays
// in the file. With 5 kept and --goals 3, a window showing 3 keeps 5, while one changed to 4 keeps
// 4.
MatchLimits limitsToKeep(const MatchLimits& shown, const MatchLimits& commandLine, const MatchLimits& kept) {
    MatchLimits keep = shown;
    if (commandLine.goals > 0 && shown.goals == commandLine.goals) keep.goals = kept.goals;
    if (commandLine.minutes > 0 && shown.minutes == commandLine.minutes) keep.minutes = kept.minutes;
    return keep;
}

} // namespace kickmere
