#include "launcher/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kickmere {

namespace {

// Reads a whole decimal number within [low, high]; nothing else counts.
bool readNumber(const char* text, long low, long high, long& value) {
    if (!text || !*text || std::strchr(" \t\n+", text[0])) return false;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || n < low || n > high) return false;
    value = n;
    return true;
}

bool setMaxFps(GameOptions& options, const char* value) {
    long n = 0;
    if (!readNumber(value, 0, MAX_FRAME_LIMIT, n)) return false;
    options.maxFps = static_cast<int32_t>(n);
    return true;
}

struct OptionRule {
    const char* name;
    const char* valueName; // null for an option without a value
    const char* help;
    // False when the value cannot be used; the help then says what can.
    bool (*apply)(GameOptions& options, const char* value);
};

const OptionRule OPTIONS[] = {
    {"--max-fps", "N",
     "at most N frames per second, N from 0 to 10000; 0, the default, runs flat out",
     setMaxFps},
};

const OptionRule* ruleNamed(const std::string& name) {
    for (const OptionRule& rule : OPTIONS)
        if (name == rule.name) return &rule;
    return nullptr;
}

constexpr std::size_t USAGE_HELP_COLUMN = 18;

bool isHelp(const std::string& word) { return word == "--help" || word == "-h"; }

std::string usageLine(const std::string& option, const char* help) {
    std::string line = "  " + option;
    line.resize(std::max<std::size_t>(line.size() + 1, USAGE_HELP_COLUMN), ' ');
    return line + help + "\n";
}

} // namespace

CommandLineResult parseCommandLine(int argc, const char* const* argv, GameOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i] ? argv[i] : "";
        if (isHelp(word)) return CommandLineHelp;
        // --name=value and --name value are the same.
        std::string name = word;
        const char* value = nullptr;
        const std::size_t equals = word.find('=');
        if (word.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = word.substr(0, equals);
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
    return CommandLineRun;
}

std::string commandLineUsage() {
    std::string text = "usage: kickmere [OPTION]...\n";
    for (const OptionRule& rule : OPTIONS)
        text += usageLine(std::string(rule.name) + (rule.valueName ? std::string(" ") + rule.valueName : ""), rule.help);
    return text + usageLine("--help", "this text");
}

} // namespace kickmere
