#include "session/ShownText.h"

namespace kickmere {

namespace {
// U+FFFD, shown for each byte that is not part of a well-formed character.
const char* const REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 character at text (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing past
// U+10FFFF), or 0 when the bytes there are not one.
size_t characterLength(const unsigned char* text, size_t length) {
    const unsigned char lead = text[0];
    if (lead < 0x80) return 1;
    if (lead < 0xC2 || lead > 0xF4) return 0;
    const size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // The second byte's range, narrower after four leads.
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (size > length || text[1] < low || text[1] > high) return 0;
    for (size_t i = 2; i < size; ++i)
        if ((text[i] & 0xC0) != 0x80) return 0;
    return size;
}

// C0 controls, DEL, and the C1 controls U+0080 to U+009F, which terminals
// take as the start of escape sequences as readily as ESC itself.
bool isControl(const unsigned char* character, size_t size) {
    if (size == 1) return character[0] < 0x20 || character[0] == 0x7F;
    return size == 2 && character[0] == 0xC2 && character[1] <= 0x9F;
}
} // namespace

std::string shownText(const char* text, size_t length, size_t maxBytes) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    std::string shown;
    size_t at = 0;
    while (at < length) {
        const size_t size = characterLength(bytes + at, length - at);
        std::string piece;
        if (size == 0) piece = REPLACEMENT_CHARACTER;
        else if (isControl(bytes + at, size)) piece = " ";
        else piece.assign(text + at, size);
        if (shown.size() + piece.size() > maxBytes) break;
        shown += piece;
        at += size == 0 ? 1 : size;
    }
    return shown;
}

} // namespace kickmere
