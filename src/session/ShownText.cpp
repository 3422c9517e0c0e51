#include "session/ShownText.h"

namespace kickmere {

std::string shownText(const char* text, size_t length, size_t maxBytes) {
    if (length > maxBytes) {
        length = maxBytes;
        // Step back over continuation bytes so that no character is cut in two.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::string shown(text, length);
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return shown;
}

} // namespace kickmere
