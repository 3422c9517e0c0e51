#include "session/Wire.h"

#include <cstring>

namespace kickmere {
namespace wire {

namespace {

const uint8_t QUERY_MAGIC[4] = {'K', 'M', 'D', 'Q'};
const uint8_t REPLY_MAGIC[4] = {'K', 'M', 'D', 'R'};

class Writer {
public:
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { for (int i = 0; i < 2; ++i) bytes.push_back(uint8_t(v >> (8 * i))); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i))); }
    void u64(uint64_t v) { for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(v >> (8 * i))); }
    void raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    void guid(const GUID& g) { raw(g.bytes, 16); }
    void name(const std::string& s) {
        size_t n = s.size() > MAX_NAME_LENGTH ? MAX_NAME_LENGTH : s.size();
        u8(uint8_t(n));
        raw(reinterpret_cast<const uint8_t*>(s.data()), n);
    }
};

// Reads fields in order; any read past the end marks the whole decode failed.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p(data), left(size) {}
    bool ok = true;
    bool atEnd() const { return ok && left == 0; }
    bool take(void* out, size_t n) {
        if (!ok || left < n) { ok = false; return false; }
        if (n) std::memcpy(out, p, n);
        p += n; left -= n;
        return true;
    }
    uint8_t u8() { uint8_t b[1] = {0}; take(b, 1); return b[0]; }
    uint16_t u16() { uint8_t b[2] = {0}; take(b, 2); return uint16_t(b[0] | b[1] << 8); }
    uint32_t u32() {
        uint8_t b[4] = {0}; take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint64_t u64() { uint64_t lo = u32(); uint64_t hi = u32(); return lo | hi << 32; }
    GUID guid() { GUID g; take(g.bytes, 16); return g; }
    std::string name() {
        size_t n = u8();
        std::string s(n, '\0');
        if (!take(&s[0], n)) return std::string();
        if (s.find('\0') != std::string::npos) ok = false;
        return s;
    }
    bool magic(const uint8_t expected[4]) {
        uint8_t m[4];
        if (!take(m, 4) || std::memcmp(m, expected, 4) != 0) ok = false;
        return ok;
    }
private:
    const uint8_t* p;
    size_t left;
};

} // namespace

bool validName(const std::string& name) {
    return name.size() <= MAX_NAME_LENGTH && name.find('\0') == std::string::npos;
}

std::vector<uint8_t> encodeControl(const Control& m) {
    Writer w;
    w.u8(m.kind);
    switch (m.kind) {
    case JOIN_REQUEST: w.u8(VERSION); break;
    case JOIN_ACCEPT:
        w.u32(m.id); w.u32(m.hostId); w.u32(m.maxPlayers); w.u32(m.sessionFlags); w.u64(m.ticket);
        w.name(m.name); w.guid(m.instance); w.guid(m.application);
        w.u8(uint8_t(m.members.size() > MAX_MEMBERS ? MAX_MEMBERS : m.members.size()));
        for (size_t i = 0; i < m.members.size() && i < MAX_MEMBERS; ++i) {
            const Member& e = m.members[i];
            w.u32(e.id); w.u32(e.ip); w.u16(e.port); w.u8(e.hasPlayer ? 1 : 0); w.name(e.name);
        }
        break;
    case JOIN_REFUSE: w.u32(uint32_t(m.code)); break;
    case EXPECT:
    case HELLO: w.u32(m.id); w.u64(m.ticket); break;
    case HELLO_ACK: w.u32(m.id); w.u8(m.hasPlayer ? 1 : 0); w.name(m.name); break;
    case PLAYER_CREATED: w.name(m.name); break;
    case PLAYER_DESTROYED:
    case HOST_ANNOUNCE: break;
    }
    return w.bytes;
}

static bool decodeFlag(Reader& r, bool* out) {
    uint8_t v = r.u8();
    if (v > 1) r.ok = false;
    *out = v == 1;
    return r.ok;
}

bool decodeControl(const uint8_t* data, size_t size, Control* out) {
    Reader r(data, size);
    Control m;
    m.kind = ControlKind(r.u8());
    switch (m.kind) {
    case JOIN_REQUEST:
        if (r.u8() != VERSION) return false;
        break;
    case JOIN_ACCEPT: {
        m.id = r.u32(); m.hostId = r.u32(); m.maxPlayers = r.u32(); m.sessionFlags = r.u32();
        m.ticket = r.u64(); m.name = r.name(); m.instance = r.guid(); m.application = r.guid();
        size_t count = r.u8();
        if (count > MAX_MEMBERS) return false;
        for (size_t i = 0; i < count && r.ok; ++i) {
            Member e;
            e.id = r.u32(); e.ip = r.u32(); e.port = r.u16();
            decodeFlag(r, &e.hasPlayer);
            e.name = r.name();
            if (e.id == 0) return false;
            m.members.push_back(e);
        }
        if (m.id == 0 || m.hostId == 0 || m.maxPlayers == 0 || m.maxPlayers > MAX_MEMBERS) return false;
        break;
    }
    case JOIN_REFUSE:
        m.code = int32_t(r.u32());
        if (m.code >= 0) return false;
        break;
    case EXPECT:
    case HELLO:
        m.id = r.u32(); m.ticket = r.u64();
        if (m.id == 0) return false;
        break;
    case HELLO_ACK:
        m.id = r.u32(); decodeFlag(r, &m.hasPlayer); m.name = r.name();
        if (m.id == 0) return false;
        break;
    case PLAYER_CREATED: m.name = r.name(); break;
    case PLAYER_DESTROYED:
    case HOST_ANNOUNCE: break;
    default: return false;
    }
    if (!r.atEnd()) return false;
    *out = std::move(m);
    return true;
}

std::vector<uint8_t> encodeQuery(const Query& q) {
    Writer w;
    w.raw(QUERY_MAGIC, 4); w.u8(VERSION); w.u32(q.nonce); w.guid(q.application);
    return w.bytes;
}

bool looksLikeQuery(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, QUERY_MAGIC, 4) == 0;
}

bool decodeQuery(const uint8_t* data, size_t size, Query* out) {
    Reader r(data, size);
    Query q;
    if (!r.magic(QUERY_MAGIC) || r.u8() != VERSION) return false;
    q.nonce = r.u32(); q.application = r.guid();
    if (!r.atEnd()) return false;
    *out = q;
    return true;
}

std::vector<uint8_t> encodeReply(const Reply& a) {
    Writer w;
    w.raw(REPLY_MAGIC, 4); w.u8(VERSION); w.u32(a.nonce); w.guid(a.instance); w.guid(a.application);
    w.u16(a.gamePort); w.u8(a.currentPlayers); w.u8(a.maxPlayers); w.u32(a.sessionFlags);
    w.u32(a.token); w.name(a.sessionName);
    return w.bytes;
}

bool decodeReply(const uint8_t* data, size_t size, Reply* out) {
    Reader r(data, size);
    Reply a;
    if (!r.magic(REPLY_MAGIC) || r.u8() != VERSION) return false;
    a.nonce = r.u32(); a.instance = r.guid(); a.application = r.guid();
    a.gamePort = r.u16(); a.currentPlayers = r.u8(); a.maxPlayers = r.u8();
    a.sessionFlags = r.u32(); a.token = r.u32(); a.sessionName = r.name();
    if (!r.atEnd() || a.gamePort == 0 || a.maxPlayers == 0 || a.maxPlayers > MAX_MEMBERS ||
        a.currentPlayers > a.maxPlayers || a.instance.isNull())
        return false;
    *out = std::move(a);
    return true;
}

} // namespace wire
} // namespace kickmere
