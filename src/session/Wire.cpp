#include "session/Wire.h"

#include <cstring>

namespace kickmere {
namespace wire {

namespace {

const uint8_t QUERY_MAGIC[4] = {'K', 'M', 'D', 'Q'};
const uint8_t REPLY_MAGIC[4] = {'K', 'M', 'D', 'R'};
const uint8_t GIVEN_UP_MAGIC[4] = {'K', 'M', 'D', 'G'};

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

namespace {

// The parts a control message can carry; each is written and checked in one place.
enum class Part : uint8_t {
    Version,      // VERSION, refused when it differs
    Id,           // never 0
    HostId,       // never 0
    MaxPlayers,   // 1 to MAX_MEMBERS
    SessionFlags,
    Ticket,
    TokenKey,     // two 64-bit words
    Code,         // a failure code: negative
    HasPlayer,    // one byte, 0 or 1
    Name,
    Instance,
    Application,
    Members,      // a count byte, at most MAX_MEMBERS, then each member
};

// What each kind carries, in wire order after its kind byte. Encoding and
// decoding both walk this table, so every layout is written down once.
struct KindLayout {
    ControlKind kind;
    std::vector<Part> parts;
};

const std::vector<KindLayout>& layouts() {
    static const std::vector<KindLayout> table = {
        {JOIN_REQUEST, {Part::Version}},
        {JOIN_ACCEPT,
         {Part::Id, Part::HostId, Part::MaxPlayers, Part::SessionFlags, Part::Ticket, Part::TokenKey, Part::Name,
          Part::Instance, Part::Application, Part::Members}},
        {JOIN_REFUSE, {Part::Code}},
        {EXPECT, {Part::Id, Part::Ticket}},
        {HELLO, {Part::Id, Part::Ticket}},
        {HELLO_ACK, {Part::Id, Part::HasPlayer, Part::Name}},
        {PLAYER_CREATED, {Part::Name}},
        {PLAYER_DESTROYED, {}},
        {HOST_ANNOUNCE, {}},
    };
    return table;
}

const KindLayout* layoutOf(ControlKind kind) {
    for (const KindLayout& l : layouts())
        if (l.kind == kind) return &l;
    return nullptr;
}

void writeMember(Writer& w, const Member& e) {
    w.u32(e.id); w.u32(e.ip); w.u16(e.port); w.u8(e.hasPlayer ? 1 : 0); w.name(e.name);
}

void writePart(Writer& w, Part part, const Control& m) {
    switch (part) {
    case Part::Version: w.u8(VERSION); break;
    case Part::Id: w.u32(m.id); break;
    case Part::HostId: w.u32(m.hostId); break;
    case Part::MaxPlayers: w.u32(m.maxPlayers); break;
    case Part::SessionFlags: w.u32(m.sessionFlags); break;
    case Part::Ticket: w.u64(m.ticket); break;
    case Part::TokenKey: w.u64(m.tokenKey[0]); w.u64(m.tokenKey[1]); break;
    case Part::Code: w.u32(uint32_t(m.code)); break;
    case Part::HasPlayer: w.u8(m.hasPlayer ? 1 : 0); break;
    case Part::Name: w.name(m.name); break;
    case Part::Instance: w.guid(m.instance); break;
    case Part::Application: w.guid(m.application); break;
    case Part::Members: {
        const size_t count = m.members.size() > MAX_MEMBERS ? MAX_MEMBERS : m.members.size();
        w.u8(uint8_t(count));
        for (size_t i = 0; i < count; ++i) writeMember(w, m.members[i]);
        break;
    }
    }
}

bool readFlag(Reader& r, bool* out) {
    const uint8_t v = r.u8();
    if (v > 1) r.ok = false;
    *out = v == 1;
    return r.ok;
}

bool readMember(Reader& r, Member* e) {
    e->id = r.u32(); e->ip = r.u32(); e->port = r.u16();
    readFlag(r, &e->hasPlayer);
    e->name = r.name();
    return r.ok && e->id != 0;
}

// False when the part is short or out of its range.
bool readPart(Reader& r, Part part, Control* m) {
    switch (part) {
    case Part::Version: return r.u8() == VERSION && r.ok;
    case Part::Id: m->id = r.u32(); return r.ok && m->id != 0;
    case Part::HostId: m->hostId = r.u32(); return r.ok && m->hostId != 0;
    case Part::MaxPlayers: m->maxPlayers = r.u32(); return r.ok && m->maxPlayers != 0 && m->maxPlayers <= MAX_MEMBERS;
    case Part::SessionFlags: m->sessionFlags = r.u32(); return r.ok;
    case Part::Ticket: m->ticket = r.u64(); return r.ok;
    case Part::TokenKey: m->tokenKey[0] = r.u64(); m->tokenKey[1] = r.u64(); return r.ok;
    case Part::Code: m->code = int32_t(r.u32()); return r.ok && m->code < 0;
    case Part::HasPlayer: return readFlag(r, &m->hasPlayer);
    case Part::Name: m->name = r.name(); return r.ok;
    case Part::Instance: m->instance = r.guid(); return r.ok;
    case Part::Application: m->application = r.guid(); return r.ok;
    case Part::Members: {
        const size_t count = r.u8();
        if (!r.ok || count > MAX_MEMBERS) return false;
        for (size_t i = 0; i < count; ++i) {
            Member e;
            if (!readMember(r, &e)) return false;
            m->members.push_back(e);
        }
        return true;
    }
    }
    return false;
}

} // namespace

std::vector<uint8_t> encodeControl(const Control& m) {
    Writer w;
    w.u8(m.kind);
    if (const KindLayout* layout = layoutOf(m.kind))
        for (Part part : layout->parts) writePart(w, part, m);
    return w.bytes;
}

bool decodeControl(const uint8_t* data, size_t size, Control* out) {
    Reader r(data, size);
    Control m;
    m.kind = ControlKind(r.u8());
    const KindLayout* layout = r.ok ? layoutOf(m.kind) : nullptr;
    if (!layout) return false;
    for (Part part : layout->parts)
        if (!readPart(r, part, &m)) return false;
    if (!r.atEnd()) return false;
    *out = std::move(m);
    return true;
}

std::vector<uint8_t> encodeQuery(const Query& q) {
    Writer w;
    w.raw(QUERY_MAGIC, 4); w.u8(VERSION); w.u32(q.nonce); w.guid(q.application);
    w.bytes.resize(QUERY_SIZE, 0);
    return w.bytes;
}

bool looksLikeQuery(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, QUERY_MAGIC, 4) == 0;
}

bool looksLikeReply(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, REPLY_MAGIC, 4) == 0;
}

bool decodeQuery(const uint8_t* data, size_t size, Query* out) {
    Reader r(data, size);
    Query q;
    if (!r.magic(QUERY_MAGIC) || r.u8() != VERSION) return false;
    q.nonce = r.u32(); q.application = r.guid();
    // Only zeros may follow: the padding.
    while (r.ok && !r.atEnd())
        if (r.u8() != 0) return false;
    if (!r.ok) return false;
    *out = q;
    return true;
}

std::vector<uint8_t> encodeReply(const Reply& a) {
    Writer w;
    w.raw(REPLY_MAGIC, 4); w.u8(VERSION); w.u32(a.nonce); w.guid(a.instance); w.guid(a.application);
    w.u16(a.gamePort); w.u8(a.currentPlayers); w.u8(a.maxPlayers); w.u32(a.sessionFlags);
    w.u32(a.token); w.u32(a.hostId); w.u32(a.hostForMs); w.u8(a.viaGamePort ? 1 : 0);
    w.name(a.sessionName);
    w.u32(a.applicationValue);
    return w.bytes;
}

bool decodeReply(const uint8_t* data, size_t size, Reply* out) {
    Reader r(data, size);
    Reply a;
    if (!r.magic(REPLY_MAGIC) || r.u8() != VERSION) return false;
    a.nonce = r.u32(); a.instance = r.guid(); a.application = r.guid();
    a.gamePort = r.u16(); a.currentPlayers = r.u8(); a.maxPlayers = r.u8();
    a.sessionFlags = r.u32(); a.token = r.u32(); a.hostId = r.u32(); a.hostForMs = r.u32();
    readFlag(r, &a.viaGamePort);
    a.sessionName = r.name();
    if (r.ok && !r.atEnd()) a.applicationValue = r.u32();
    if (!r.atEnd() || a.gamePort == 0 || a.maxPlayers == 0 || a.maxPlayers > MAX_MEMBERS ||
        a.currentPlayers > a.maxPlayers || a.instance.isNull() || a.hostId == 0)
        return false;
    *out = std::move(a);
    return true;
}

std::vector<uint8_t> encodeGivenUp(const GivenUp& g) {
    Writer w;
    w.raw(GIVEN_UP_MAGIC, 4); w.u8(VERSION); w.guid(g.instance); w.u32(g.id); w.u64(g.ticket);
    return w.bytes;
}

bool looksLikeGivenUp(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, GIVEN_UP_MAGIC, 4) == 0;
}

bool decodeGivenUp(const uint8_t* data, size_t size, GivenUp* out) {
    Reader r(data, size);
    GivenUp g;
    if (!r.magic(GIVEN_UP_MAGIC) || r.u8() != VERSION) return false;
    g.instance = r.guid(); g.id = r.u32(); g.ticket = r.u64();
    if (!r.ok || !r.atEnd() || g.instance.isNull() || g.id == 0 || g.ticket == 0) return false;
    *out = g;
    return true;
}

} // namespace wire
} // namespace kickmere
