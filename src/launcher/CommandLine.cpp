/*
 * Turns the argument words into a filled GameOptions, a request for help or version, or a one-line
 * error. A constant table pairs an option's name and help text with a setter. The parser finds the
 * row, takes the value from the same word or the next one, and calls the setter, which checks that
 * value before it writes a field. Combinations are judged once the last word is read, so options
 * may come in any order, and a repeated option keeps its last value. The usage text is built from
 * the same table.
 */
#include "launcher/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "session/DirectPlay.h"
#include "session/LobbySettings.h"

namespace kickmere {

namespace {

// Reads a whole decimal number within [low, high]; nothing else counts.
bool readNumber(const char* text, long low, long high, long& value) {
    // strtol would skip leading blanks and accept a plus sign, so they are refused first. A minus
    // sign gets through to the range test: with low 0, "-5" fails there.
    if (!text || !*text || std::strchr(" \t\n+", text[0])) return false;
    // strtol sets errno on overflow but doesn't clear it on success, so a value left from an
    // earlier call would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The end test catches both "12x", which stops at the x, and "x", where nothing is read and
    // end stays at the start.
    if (errno != 0 || *end != '\0' || n < low || n > high) return false;
    value = n;
    return true;
}

// A whole number within [low, high] into field; any other value leaves it as it was.
bool setNumber(const char* value, long low, long high, int32_t& field) {
    long n = 0;
    if (!readNumber(value, low, high, n)) return false;
    // The cast loses nothing as long as the caller's bounds fit 32 bits.
    field = static_cast<int32_t>(n);
    return true;
}

// Zero is accepted here and for the net rate, where it has a meaning of its own; the other numbers
// start at 1.
bool setMaxFps(GameOptions& options, const char* value) {
    return setNumber(value, 0, MAX_FRAME_LIMIT, options.maxFps);
}

bool setNetRate(GameOptions& options, const char* value) {
    return setNumber(value, 0, MAX_NET_RATE, options.netRate);
}

bool setScale(GameOptions& options, const char* value) {
    return setNumber(value, 1, MAX_WINDOW_SCALE, options.scale);
}

bool clearMarkers(GameOptions& options, const char*) {
    // Everything the game draws beyond the classic picture goes with them.
    options.markers = false;
    options.banners = false;
    return true;
}

bool mute(GameOptions& options, const char*) {
    options.muted = true;
    return true;
}

bool showFps(GameOptions& options, const char*) {
    options.showFps = true;
    return true;
}

bool setFullscreen(GameOptions& options, const char*) {
    options.fullscreen = true;
    return true;
}

bool setGoals(GameOptions& options, const char* value) {
    return setNumber(value, 1, MAX_GOAL_LIMIT, options.limits.goals);
}

bool setMinutes(GameOptions& options, const char* value) {
    return setNumber(value, 1, MAX_MINUTE_LIMIT, options.limits.minutes);
}

// A name or a path: printable, and not longer than the given bound.
bool printable(const char* text, std::size_t longest) {
    // Null counts as length 0, so a missing text and an empty one are both refused.
    const std::size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n > longest) return false;
    // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
    // signed and be refused as control characters.
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) return false;
    return true;
}

// A printable text of at most longest bytes into field; any other value leaves it as it was.
bool setText(const char* value, std::size_t longest, std::string& field) {
    if (!printable(value, longest)) return false;
    field = value;
    return true;
}

// PATH_MAX counts the terminating NUL, hence one byte less for the text.
bool setRecord(GameOptions& options, const char* value) { return setText(value, PATH_MAX - 1, options.recordPath); }

bool setReplay(GameOptions& options, const char* value) { return setText(value, PATH_MAX - 1, options.replayPath); }

bool setServer(GameOptions& options, const char*) {
    options.server = true;
    return true;
}

bool setSeats(GameOptions& options, const char* value) {
    return setNumber(value, 1, MAX_OPENED_SEATS, options.seats);
}

bool setDirectory(GameOptions& options, const char* value) {
    std::string host;
    uint16_t port = 0;
    // The split only tests the form: host and port are dropped and the text is kept as typed. The
    // printable test comes first, so splitHostPort sees no null or empty value.
    return printable(value, MAX_NAME_LENGTH) && splitHostPort(value, &host, &port) &&
           setText(value, MAX_NAME_LENGTH, options.directory);
}

bool setSession(GameOptions& options, const char* value) {
    return setText(value, MAX_NAME_LENGTH, options.sessionName);
}

// Options that make no sense together.
bool consistent(const GameOptions& o, std::string& error) {
    // An empty string stands for an option not given, which works because setText refuses empty
    // values.
    if (!o.sessionName.empty() && !o.server) {
        error = "--session names the session of --server";
        return false;
    }
    if (!o.replayPath.empty() && (o.server || o.limits.any() || !o.recordPath.empty())) {
        error = "--replay plays a recording and takes no option but --max-fps";
        return false;
    }
    return true;
}

struct OptionRule {
    const char* name;
    const char* valueName; // null for an option without a value
    const char* help;
    // False when the value cannot be used; the help then says what can.
    bool (*apply)(GameOptions& options, const char* value);
};

// Rows appear in the usage text in this order. The ranges in the help are plain text while the
// setters test constants, so a changed bound must be changed in both places.
const OptionRule OPTIONS[] = {
    {"--max-fps", "N",
     "at most N frames per second, N from 0 to 10000; 0, the default, runs flat out",
     setMaxFps},
    {"--scale", "N",
     "the match window N times 640 x 400, N from 1 to 8; by default the largest that fits the desktop",
     setScale},
    {"--no-markers", nullptr, "no marker on the discs this machine's players drive, no pause line and no goal banner", clearMarkers},
    {"--mute", nullptr, "no sound", mute},
    {"--fullscreen", nullptr, "start the match fullscreen, the picture at the largest multiple that fits; F11 switches",
     setFullscreen},
    {"--show-fps", nullptr, "show the frame rate, as the game measures it, in a corner of the field", showFps},
    {"--goals", "N", "end the match when a side has scored N goals, N from 1 to 999", setGoals},
    {"--minutes", "M", "end the match after M minutes of play, M from 1 to 999", setMinutes},
    {"--net-rate", "N",
     "a hosted match sends N snapshots a second and its joiners N moves, N from 0 to 1000; 60 by default; "
     "0 sends one of each every frame (a joiner at 0 takes the classic snapshot)",
     setNetRate},
    {"--record", "FILE", "record the match into FILE", setRecord},
    {"--replay", "FILE", "play a recorded match back: Space pauses, the cursor keys step, Escape ends", setReplay},
    {"--server", nullptr, "host a session and its match with no window; computer players take the host's seats",
     setServer},
    {"--session", "NAME", "the name of the session --server hosts", setSession},
    {"--directory", "HOST[:PORT]",
     "announce every session this machine hosts to the session directory there (UDP port 28712 by default), "
     "and join the sessions it lists through it",
     setDirectory},
    {"--seats", "N", "a hosted match opens N seats to joining machines, N from 1 to 30; 4 by default", setSeats},
};

// Matches the whole name, case included, with no abbreviations. The pointer leads into the
// constant table, so it stays valid.
const OptionRule* ruleNamed(const std::string& name) {
    for (const OptionRule& rule : OPTIONS)
        if (name == rule.name) return &rule;
    return nullptr;
}

constexpr std::size_t USAGE_HELP_COLUMN = 18;

bool isHelp(const std::string& word) { return word == "--help" || word == "-h"; }
bool isVersion(const std::string& word) { return word == "--version"; }

std::string usageLine(const std::string& option, const char* help) {
    std::string line = "  " + option;
    // Pads to the help column, or by one space when the option is too long: "  --scale N" grows
    // from 11 to 18 characters, "  --directory HOST[:PORT]" from 25 to 26.
    line.resize(std::max<std::size_t>(line.size() + 1, USAGE_HELP_COLUMN), ' ');
    return line + help + "\n";
}

} // namespace

CommandLineResult parseCommandLine(int argc, const char* const* argv, GameOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i] ? argv[i] : "";
        // Help and version end the parse at once: a bad option before them is still reported, one
        // after them goes unread.
        if (isHelp(word)) return CommandLineHelp;
        if (isVersion(word)) return CommandLineVersion;
        // --name=value and --name value are the same.
        std::string name = word;
        const char* value = nullptr;
        const std::size_t equals = word.find('=');
        // Splits at the first equals sign, so "--session=a=b" names the session "a=b".
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
            // Points into argv rather than word. "--record=" gives an empty value, not null, so it
            // is refused instead of swallowing the next word.
            value = argv[i] + equals + 1;
        }
        const OptionRule* rule = ruleNamed(name);
        if (!rule) {
            error = "unknown option " + name;
            return CommandLineBad;
        }
        if (rule->valueName && !value) {
            if (i + 1 >= argc) {
                error = name + " needs a value " + rule->valueName;
                return CommandLineBad;
            }
            // Advancing i keeps the loop from reading the value as an option. Whatever the next
            // word is, it's taken: "--goals --mute" fails on the value "--mute".
            value = argv[++i];
        } else if (!rule->valueName && value) {
            error = name + " takes no value";
            return CommandLineBad;
        }
        if (!rule->apply(options, value)) {
            error = name + " " + (rule->valueName ? rule->valueName : "") + ": '" + (value ? value : "") +
                    "' cannot be used; " + rule->help;
            return CommandLineBad;
        }
    }
    return consistent(options, error) ? CommandLineRun : CommandLineBad;
}

std::string commandLineUsage() {
    std::string text = "usage: kickmere [OPTION]...\n";
    for (const OptionRule& rule : OPTIONS)
        text += usageLine(std::string(rule.name) + (rule.valueName ? std::string(" ") + rule.valueName : ""), rule.help);
    // These two have no table row, as the parser tests for them before the lookup, so their lines
    // are added by hand.
    return text + usageLine("--version", "the version of kickmere") + usageLine("--help", "this text");
}

std::string versionLine(const char* program) { return std::string(program) + " " + KICKMERE_VERSION + "\n"; }

} // namespace kickmere
