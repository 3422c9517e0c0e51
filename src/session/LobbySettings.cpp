/*
 * Converts LobbySettings to and from two forms: lines of text for the launched program, and one
 * self-contained DPLCONNECTION block for programs that use the connection structures. The block
 * embeds a third format, the provider's connection data, which is a 24-byte header followed by the
 * host address. layoutOf() is the single source of offsets, so the reported size and the written
 * block agree. Each reader checks its whole input before it assigns the caller's result, which
 * therefore stays unchanged on failure.
 */
#include "session/LobbySettings.h"

#include <cstring>

namespace kickmere {

namespace {

const char HEADER[] = "kickmere-lobby 1";
const uint8_t SP_MAGIC[4] = {'K', 'M', 'S', 'P'};
constexpr uint16_t SP_VERSION = 1;
constexpr uint32_t SP_HEADER_SIZE = 24;

// Refuses control characters, newline among them, which would otherwise split a value over two
// lines. The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8 names, pass instead
// of comparing as negative.
bool printable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool validValue(const std::string& text) {
    return !text.empty() && text.size() <= MAX_NAME_LENGTH && printable(text);
}

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
size_t align8(size_t n) { return (n + 7) & ~size_t(7); }

// Byte offsets from the start of the block, in the order the parts lie there; the DPLCONNECTION
// itself is at 0.
struct BlockLayout {
    size_t session, name, address, sessionName, playerName, total;
    uint32_t addressSize;
};

// The structures come first, each padded to 8 bytes, so they are aligned whenever the block is.
// The connection data and strings after them are plain bytes and need no padding. A 9-character
// address takes 24 + 9 = 33 bytes; an empty one takes none, and the session name then starts where
// the address would have.
BlockLayout layoutOf(const LobbySettings& s) {
    BlockLayout l;
    l.session = align8(sizeof(DPLCONNECTION));
    l.name = l.session + align8(sizeof(DPSESSIONDESC2));
    l.address = l.name + align8(sizeof(DPNAME));
    l.addressSize = s.address.empty() ? 0 : SP_HEADER_SIZE + uint32_t(s.address.size());
    l.sessionName = l.address + l.addressSize;
    l.playerName = l.sessionName + s.sessionName.size() + 1;
    l.total = l.playerName + s.playerName.size() + 1;
    return l;
}

// Bounded length of a C string that came from the program; false past the limit.
bool boundedString(const char* text, std::string* out) {
    if (!text) { out->clear(); return true; }
    // Looking one byte past the limit is enough to tell a name of full length from one too long,
    // without reading further.
    size_t n = strnlen(text, MAX_NAME_LENGTH + 1);
    if (n > MAX_NAME_LENGTH) return false;
    out->assign(text, n);
    return true;
}

} // namespace

// Empty fields are left out because the parser refuses a line with an empty value. The session
// flags and the player limit are not written, so the reading side gets their defaults.
std::string formatLobbySettings(const LobbySettings& s) {
    std::string text = HEADER;
    text += "\naction ";
    text += s.flags == DPLCONNECTION_JOINSESSION ? "join" : "host";
    text += "\n";
    if (!s.sessionName.empty()) text += "session " + s.sessionName + "\n";
    if (!s.playerName.empty()) text += "player " + s.playerName + "\n";
    if (!s.address.empty()) text += "address " + s.address + "\n";
    if (!s.application.isNull()) {
        char guid[39];
        s.application.format(guid);
        text += std::string("application ") + guid + "\n";
    }
    text += "end\n";
    return text;
}

// Expects the header line, then fields in any order, each at most once, then "end" as the last
// line. Unknown keys are refused, and every line, the last included, must finish with a newline.
int32_t parseLobbySettings(const uint8_t* data, size_t size, LobbySettings* out) {
    if (!data || !out || size > MAX_LOBBY_SETTINGS_TEXT) return DPERR_BADLOBBYSETTINGS;
    std::string text(reinterpret_cast<const char*>(data), size);
    LobbySettings s;
    bool seenAction = false, seenSession = false, seenPlayer = false, seenAddress = false,
         seenApplication = false, ended = false, first = true;
    size_t at = 0;
    while (at < text.size()) {
        if (ended) return DPERR_BADLOBBYSETTINGS; // bytes after "end"
        size_t eol = text.find('\n', at);
        if (eol == std::string::npos) return DPERR_BADLOBBYSETTINGS;
        std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (first) {
            if (line != HEADER) return DPERR_BADLOBBYSETTINGS;
            first = false;
            continue;
        }
        if (line == "end") { ended = true; continue; }
        // Only the first space separates key from value, so "session My game" gives the value "My
        // game".
        size_t space = line.find(' ');
        if (space == std::string::npos) return DPERR_BADLOBBYSETTINGS;
        std::string key = line.substr(0, space), value = line.substr(space + 1);
        if (!validValue(value)) return DPERR_BADLOBBYSETTINGS;
        // True the first time a key is seen, and marks it; a repeated key makes the whole text
        // invalid.
        auto once = [](bool& seen) { bool again = seen; seen = true; return !again; };
        if (key == "action") {
            if (!once(seenAction)) return DPERR_BADLOBBYSETTINGS;
            if (value == "host") s.flags = DPLCONNECTION_CREATESESSION;
            else if (value == "join") s.flags = DPLCONNECTION_JOINSESSION;
            else return DPERR_BADLOBBYSETTINGS;
        } else if (key == "session") {
            if (!once(seenSession)) return DPERR_BADLOBBYSETTINGS;
            s.sessionName = value;
        } else if (key == "player") {
            if (!once(seenPlayer)) return DPERR_BADLOBBYSETTINGS;
            s.playerName = value;
        } else if (key == "address") {
            std::string host;
            uint16_t port;
            // The split parts are thrown away: this only proves the address well formed, and the
            // text is stored whole.
            if (!once(seenAddress) || !splitHostPort(value, &host, &port)) return DPERR_BADLOBBYSETTINGS;
            s.address = value;
        } else if (key == "application") {
            if (!once(seenApplication) || !GUID::parse(value.c_str(), &s.application))
                return DPERR_BADLOBBYSETTINGS;
        } else {
            return DPERR_BADLOBBYSETTINGS;
        }
    }
    // A missing "end" means the text was cut short. The action is required, and a join also needs
    // an address to go to.
    if (!ended || !seenAction) return DPERR_BADLOBBYSETTINGS;
    if (s.flags == DPLCONNECTION_JOINSESSION && !seenAddress) return DPERR_BADLOBBYSETTINGS;
    *out = s;
    return DP_OK;
}

uint32_t connectionBlockSize(const LobbySettings& s) { return uint32_t(layoutOf(s).total); }

// The block must have room for connectionBlockSize() bytes and be aligned for the structures. The
// pointers stored in it are absolute addresses within this block, so a bytewise copy elsewhere
// would still point into the original.
void writeConnectionBlock(const LobbySettings& s, void* block) {
    BlockLayout l = layoutOf(s);
    uint8_t* base = static_cast<uint8_t*>(block);
    // Clears the padding between the parts too, so no old memory contents are handed over.
    std::memset(base, 0, l.total);

    DPSESSIONDESC2 desc;
    desc.flags = s.sessionFlags;
    desc.guidApplication = s.application;
    desc.maxPlayers = s.maxPlayers;
    desc.sessionName = reinterpret_cast<const char*>(base + l.sessionName);
    DPNAME name;
    // An absent player name becomes a null pointer, while an empty session name stays a pointer to
    // an empty string; readConnectionBlock() reads both as empty.
    name.shortName = s.playerName.empty() ? nullptr : reinterpret_cast<const char*>(base + l.playerName);
    DPLCONNECTION c;
    c.flags = s.flags;
    c.sessionDesc = reinterpret_cast<DPSESSIONDESC2*>(base + l.session);
    c.playerName = reinterpret_cast<DPNAME*>(base + l.name);
    c.guidSP = DPSPGUID_ENET;
    c.address = l.addressSize ? base + l.address : nullptr;
    c.addressSize = l.addressSize;

    std::memcpy(base, &c, sizeof c);
    std::memcpy(base + l.session, &desc, sizeof desc);
    std::memcpy(base + l.name, &name, sizeof name);
    if (l.addressSize) makeConnectionData(s.address.c_str(), base + l.address, l.addressSize);
    // The extra byte copies the terminator that layoutOf() counted.
    std::memcpy(base + l.sessionName, s.sessionName.c_str(), s.sessionName.size() + 1);
    std::memcpy(base + l.playerName, s.playerName.c_str(), s.playerName.size() + 1);
}

// Copies everything out of the program's structures, so the result keeps no pointers into them. A
// null provider GUID is accepted as well as this provider's own, and a null or zero-sized address
// counts as none.
int32_t readConnectionBlock(const DPLCONNECTION& c, LobbySettings* out) {
    LobbySettings s;
    if (c.flags != DPLCONNECTION_CREATESESSION && c.flags != DPLCONNECTION_JOINSESSION) return DPERR_INVALIDPARAMS;
    if (!c.sessionDesc) return DPERR_INVALIDPARAMS;
    if (!c.guidSP.isNull() && c.guidSP != DPSPGUID_ENET) return DPERR_INVALIDPARAMS;
    s.flags = c.flags;
    s.sessionFlags = c.sessionDesc->flags;
    s.maxPlayers = c.sessionDesc->maxPlayers;
    s.application = c.sessionDesc->guidApplication;
    if (!boundedString(c.sessionDesc->sessionName, &s.sessionName)) return DPERR_INVALIDPARAMS;
    if (c.playerName && !boundedString(c.playerName->shortName, &s.playerName)) return DPERR_INVALIDPARAMS;
    if (c.address && c.addressSize) {
        if (!parseConnectionData(c.address, c.addressSize, &s.address)) return DPERR_INVALIDPARAMS;
    }
    // Tested after parsing, because connection data can be valid and still carry an address of
    // length 0.
    if (s.flags == DPLCONNECTION_JOINSESSION && s.address.empty()) return DPERR_INVALIDPARAMS;
    *out = s;
    return DP_OK;
}

// Returns the bytes written, or 0 when the address is too long or the buffer too small. The header
// is 4 bytes of magic, 2 of version, 2 of address length and 16 of provider GUID, with both
// numbers low byte first. The address follows without a terminator, and a null one gives the
// header alone.
uint32_t makeConnectionData(const char* hostAddress, void* out, uint32_t capacity) {
    size_t n = hostAddress ? strnlen(hostAddress, MAX_NAME_LENGTH + 1) : 0;
    if (n > MAX_NAME_LENGTH || capacity < SP_HEADER_SIZE + n || !out) return 0;
    uint8_t* p = static_cast<uint8_t*>(out);
    std::memcpy(p, SP_MAGIC, 4);
    p[4] = uint8_t(SP_VERSION); p[5] = uint8_t(SP_VERSION >> 8);
    p[6] = uint8_t(n); p[7] = uint8_t(n >> 8);
    std::memcpy(p + 8, DPSPGUID_ENET.bytes, 16);
    if (n) std::memcpy(p + SP_HEADER_SIZE, hostAddress, n);
    return uint32_t(SP_HEADER_SIZE + n);
}

bool parseConnectionData(const void* data, uint32_t maxSize, std::string* address) {
    if (!data || maxSize < SP_HEADER_SIZE) return false;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (std::memcmp(p, SP_MAGIC, 4) != 0) return false;
    if ((p[4] | p[5] << 8) != SP_VERSION) return false;
    uint32_t n = uint32_t(p[6] | p[7] << 8);
    // The length comes from the data itself, so it is checked against maxSize before any address
    // byte is read. Bytes beyond the address are ignored.
    if (n > MAX_NAME_LENGTH || SP_HEADER_SIZE + n > maxSize) return false;
    if (std::memcmp(p + 8, DPSPGUID_ENET.bytes, 16) != 0) return false;
    std::string text(reinterpret_cast<const char*>(p + SP_HEADER_SIZE), n);
    std::string host, named;
    uint16_t port;
    // For a directory address only the part after the prefix must be a host and port, but the
    // caller gets the text with its prefix, so it can still tell the two kinds apart.
    if (n && !splitHostPort(namesDirectory(text, &named) ? named : text, &host, &port)) return false;
    *address = text;
    return true;
}

bool namesDirectory(const std::string& address, std::string* directory) {
    const size_t prefix = std::strlen(DIRECTORY_PREFIX);
    if (address.compare(0, prefix, DIRECTORY_PREFIX) != 0) return false;
    *directory = address.substr(prefix);
    return true;
}

// Without a colon the port comes back as 0, meaning none was given; an explicit ":0" is refused. A
// second colon falls among the digits and fails there, so IPv6 addresses are not accepted.
bool splitHostPort(const std::string& text, std::string* host, uint16_t* port) {
    size_t colon = text.find(':');
    std::string h = text.substr(0, colon);
    if (h.empty() || h.size() > MAX_NAME_LENGTH) return false;
    for (char c : h)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    uint32_t p = 0;
    if (colon != std::string::npos) {
        std::string digits = text.substr(colon + 1);
        // Five digits at most keep p at 99999 or below, so it cannot overflow before the range
        // check, which then refuses 70000, for instance.
        if (digits.empty() || digits.size() > 5) return false;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            p = p * 10 + uint32_t(c - '0');
        }
        if (p == 0 || p > 65535) return false;
    }
    *host = h;
    *port = uint16_t(p);
    return true;
}

} // namespace kickmere
