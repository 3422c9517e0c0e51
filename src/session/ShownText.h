// Text that came from another machine, made fit to show: in a window, on a
// terminal, in a log.
#pragma once

#include <cstddef>
#include <string>

namespace kickmere {

// A text from another machine (or any text the game did not write itself) as
// it may be shown on a terminal or in a window; every such text passes
// through here. The text is read as UTF-8. Each control character becomes one
// space: C0 (below U+0020), DEL and C1 (U+0080 to U+009F). Each byte that is
// not part of a well-formed UTF-8 character (a raw C1 byte 0x80 to 0x9F, a
// Latin-1 letter, a cut or overlong sequence) becomes U+FFFD, the replacement
// character. The result holds at most maxBytes bytes and never cuts a
// character in two.
std::string shownText(const char* text, size_t length, size_t maxBytes);

} // namespace kickmere
