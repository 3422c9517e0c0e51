/*
 * Turns the command line into a ProgramOptions by looking each argument up in one table, whose
 * rows hold the option's name, its value's name, the function that checks and stores the value,
 * and the help line. The usage text is built from the same table, so a new row is parsed and
 * documented at once. Parsing fills a local copy and checks combinations after the last argument,
 * so the order of the options does not matter and the caller's struct is written only on success.
 */
#include "launcher/Options.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "launcher/directplay/DirectPlay.h"

namespace kickmere {

namespace {
bool wholeNumber(const char* text, long low, long high, int32_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // With a range of 1 to 999, "12x" fails because end rests on the x, "1000" fails by range, and
    // a number too large for long fails by errno, which strtol sets but does not clear.
    if (errno != 0 || *end != '\0' || value < low || value > high) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

bool printable(const char* text, size_t longest) {
    const size_t n = std::strlen(text);
    if (n == 0 || n > longest) return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative and so as
    // control characters where char is signed.
    for (size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(text[i]) < 0x20 || text[i] == 0x7F) return false;
    return true;
}
bool usableName(const char* text) { return printable(text, MAX_NAME_LENGTH); }
// PATH_MAX counts the terminating null, so the longest path is one byte shorter.
bool usablePath(const char* text) { return printable(text, PATH_MAX - 1); }

using Apply = bool (*)(ProgramOptions& o, const char* value);

struct OptionRow {
    const char* name;
    const char* valueName; // null for an option without a value
    Apply apply;
    const char* help;
};

const OptionRow OPTIONS[] = {
    {"--goals", "N", [](ProgramOptions& o, const char* v) { return wholeNumber(v, 1, MAX_GOAL_LIMIT, &o.match.limits.goals); },
     "end the match when a side has scored N goals (1 to 999)"},
    {"--minutes", "M",
     [](ProgramOptions& o, const char* v) { return wholeNumber(v, 1, MAX_MINUTE_LIMIT, &o.match.limits.minutes); },
     "end the match after M minutes of play (1 to 999)"},
    {"--record", "FILE",
     [](ProgramOptions& o, const char* v) {
         // Stored before the check: a refused value ends the parse, and the local options holding
         // it are dropped.
         o.match.recordPath = v;
         return usablePath(v);
     },
     "record the match into FILE"},
    {"--replay", "FILE",
     [](ProgramOptions& o, const char* v) {
         o.replayPath = v;
         return usablePath(v);
     },
     "play back a recorded match (Space pauses, Left and Right step, Escape ends)"},
    {"--server", nullptr,
     [](ProgramOptions& o, const char*) {
         o.server = true;
         return true;
     },
     "host a session and its match with no window, computer players in the host's seats"},
    {"--session", "NAME",
     [](ProgramOptions& o, const char* v) {
         o.sessionName = v;
         return usableName(v);
     },
     "the name of the session --server hosts"},
    {"--help", nullptr,
     [](ProgramOptions& o, const char*) {
         o.help = true;
         return true;
     },
     "show this text"},
};

const OptionRow* findOption(const char* name) {
    for (const OptionRow& row : OPTIONS)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

// Options that make no sense together.
bool consistent(const ProgramOptions& o, std::string* error) {
    if (!o.sessionName.empty() && !o.server) {
        *error = "--session names the session of --server";
        return false;
    }
    if (!o.replayPath.empty() && (o.server || o.match.limits.any() || !o.match.recordPath.empty())) {
        *error = "--replay plays a recording and takes no other option";
        return false;
    }
    return true;
}
} // namespace

bool parseProgramOptions(int argc, const char* const* argv, ProgramOptions* out, std::string* error) {
    ProgramOptions o;
    for (int at = 1; at < argc; ++at) {
        const OptionRow* row = findOption(argv[at]);
        if (!row) {
            *error = std::string("unknown option ") + argv[at];
            return false;
        }
        const char* value = nullptr;
        if (row->valueName) {
            if (at + 1 >= argc) {
                *error = std::string(row->name) + " needs " + row->valueName;
                return false;
            }
            // The next argument is the value whatever it looks like: "--record --server" records
            // into a file named "--server".
            value = argv[++at];
        }
        if (!row->apply(o, value)) {
            *error = std::string("bad value for ") + row->name + ": " + row->help;
            return false;
        }
    }
    if (!consistent(o, error)) return false;
    *out = o;
    return true;
}

std::string programUsage() {
    std::string text = "usage: kickmere [OPTION]...\n";
    for (const OptionRow& row : OPTIONS) {
        std::string left = std::string("  ") + row.name + (row.valueName ? std::string(" ") + row.valueName : "");
        // Help starts at column 20, or two blanks after a longer option: "  --goals N" has 11
        // characters and gets 9 blanks.
        left.resize(std::max<size_t>(left.size() + 2, 20), ' ');
        text += left + row.help + "\n";
    }
    return text;
}

} // namespace kickmere
