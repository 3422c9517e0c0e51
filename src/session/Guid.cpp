/*
 * Creates, compares, prints and parses 16-byte GUIDs. Comparison and random filling work on the
 * bytes as stored, while format() and parse() both go through TEXT_ORDER, so text made by one is
 * read back by the other into the same bytes.
 */
#include <cstdio>
#include <cstring>
#include <sys/random.h>

#include "session/DirectPlay.h"

namespace kickmere {

const GUID DPSPGUID_ENET = {{0x6b, 0x6d, 0x2d, 0x65, 0x6e, 0x65, 0x74, 0x2d,
                             0x75, 0x64, 0x70, 0x2d, 0x69, 0x70, 0x76, 0x34}};
const char* const DPSP_ENET_NAME = "UDP/IP over ENet";

bool GUID::operator==(const GUID& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }

bool GUID::isNull() const { return *this == GUID_NULL; }

GUID GUID::random() {
    GUID g;
    size_t got = 0;
    // getrandom may return fewer bytes than asked for or be interrupted by a signal; only bytes
    // really delivered are counted, and the rest is asked for again.
    while (got < sizeof g.bytes) {
        ssize_t n = getrandom(g.bytes + got, sizeof g.bytes - got, 0);
        if (n > 0) got += size_t(n);
    }
    return g;
}

// Text order: first three groups little-endian, last two as stored.
static const int TEXT_ORDER[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};

// Fills out completely: 2 braces, 32 digits and 4 hyphens make 38 characters, plus the terminator.
void GUID::format(char out[39]) const {
    char* p = out;
    *p++ = '{';
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *p++ = '-';
        // The size 3 leaves room for snprintf's terminator, which the next character overwrites.
        std::snprintf(p, 3, "%02X", bytes[TEXT_ORDER[i]]);
        p += 2;
    }
    *p++ = '}';
    *p = '\0';
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool GUID::parse(const char* text, GUID* out) {
    // The exact length is checked first, so the fixed offsets below stay inside the text.
    if (!text || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') return false;
    GUID g;
    const char* p = text + 1;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            if (*p++ != '-') return false;
        }
        int hi = hexValue(p[0]), lo = hexValue(p[1]);
        if (hi < 0 || lo < 0) return false;
        g.bytes[TEXT_ORDER[i]] = uint8_t(hi << 4 | lo);
        p += 2;
    }
    if (*p != '}') return false;
    *out = g;
    return true;
}

} // namespace kickmere
