/*
 * Turns command-line arguments into play options. One table says which names exist and whether
 * each takes a value; the length lookup reads that table, and the parser walks the arguments by
 * those lengths until the end or the first error.
 */
#include "match/PlayOptions.h"

#include <cstdlib>

namespace kickmere {

PlayOptions playOptions;

namespace {

struct OptionName {
    const char* name;
    bool takesValue;
};

const OptionName OPTIONS[] = {{"--scale", true}, {"--no-markers", false}, {"--mute", false}};

const OptionName* optionNamed(const std::string& arg) {
    for (const OptionName& option : OPTIONS)
        if (arg == option.name) return &option;
    return nullptr;
}

bool readScale(const std::string& text, int32_t& scale) {
    // Three digits at most reach strtol, so it cannot overflow; "008" reads as 8, while "+8" fails
    // the digit test.
    if (text.empty() || text.size() > 3) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > MAX_WINDOW_SCALE) return false;
    scale = static_cast<int32_t>(value);
    return true;
}

} // namespace

int32_t playOptionLength(const std::vector<std::string>& args, std::size_t at) {
    if (at >= args.size()) return 0;
    const OptionName* option = optionNamed(args[at]);
    if (!option) return 0;
    return option->takesValue ? 2 : 1;
}

std::string parsePlayOptions(const std::vector<std::string>& args, PlayOptions& options) {
    for (std::size_t at = 0; at < args.size();) {
        const std::string& arg = args[at];
        const int32_t length = playOptionLength(args, at);
        if (length == 0) return "unknown option " + arg;
        // The length is 2 for --scale even as the last argument, so this check must come before
        // args[at + 1] is read.
        if (at + length > args.size()) return arg + " needs a value";
        if (arg == "--scale" && !readScale(args[at + 1], options.scale))
            return "--scale needs a whole number from 1 to " + std::to_string(MAX_WINDOW_SCALE);
        if (arg == "--no-markers") options.markers = false;
        if (arg == "--mute") options.muted = true;
        at += length;
    }
    return "";
}

} // namespace kickmere
