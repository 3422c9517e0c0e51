// Text that came from another machine, made fit to show: in a window, on a
// terminal, in a log.
#pragma once

#include <cstddef>
#include <string>

namespace kickmere {

// A text from another machine as it may be shown: at most maxBytes bytes (never
// cutting a UTF-8 sequence), control characters shown as spaces.
std::string shownText(const char* text, size_t length, size_t maxBytes);

} // namespace kickmere
