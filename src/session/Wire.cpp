/*
 * Turns session messages into bytes and back, for control messages, discovery queries and replies,
 * and given-up notices. A control message is a kind byte followed by the parts its kind lists in
 * one table, which encoder and decoder both walk through writePart and readPart. The other three
 * begin with a four-byte magic and the version, and write their fields out by hand, so the field
 * order of each encoder must match its decoder. Decoders fill a local object and assign it to the
 * caller's only on success. Nothing is kept between calls except the constant table.
 */
#include "session/Wire.h"

#include <cstring>

#include "session/ByteCodec.h"

namespace kickmere {
namespace wire {

namespace {

// The first three bytes are common to all three magics; the fourth alone tells the datagrams
// apart.
const uint8_t QUERY_MAGIC[4] = {'K', 'M', 'D', 'Q'};
const uint8_t REPLY_MAGIC[4] = {'K', 'M', 'D', 'R'};
const uint8_t GIVEN_UP_MAGIC[4] = {'K', 'M', 'D', 'G'};

} // namespace

// The length counts bytes, not characters, and an empty name passes.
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
using KindLayout = MessageLayout<ControlKind, Part>;

const std::vector<KindLayout>& layouts() {
    // Built on the first call and never changed, so pointers to its rows stay valid. The order of
    // parts within a row is the order on the wire: moving one changes the format for both
    // directions.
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

const KindLayout* layoutOf(ControlKind kind) { return layoutIn(layouts(), kind); }

// Field order and widths must match readMember.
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
    // The sign survives the unsigned trip: -2 travels as 0xFFFFFFFE, and readPart's cast to
    // int32_t gives -2 again.
    case Part::Code: w.u32(uint32_t(m.code)); break;
    case Part::HasPlayer: w.u8(m.hasPlayer ? 1 : 0); break;
    case Part::Name: w.name(m.name); break;
    case Part::Instance: w.guid(m.instance); break;
    case Part::Application: w.guid(m.application); break;
    case Part::Members: {
        // Members past the limit are dropped without a sign to the caller: of 20, the first 16 are
        // written and the count byte says 16. A larger count would make readPart refuse the whole
        // message.
        const size_t count = m.members.size() > MAX_MEMBERS ? MAX_MEMBERS : m.members.size();
        w.u8(uint8_t(count));
        for (size_t i = 0; i < count; ++i) writeMember(w, m.members[i]);
        break;
    }
    }
}

bool readFlag(Reader& r, bool* out) {
    const uint8_t v = r.u8();
    // A byte such as 2 marks the reader itself as failed, so readMember can ignore this result and
    // still return false through r.ok.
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
        // Checked before the loop, so a count byte of 255 is refused without reading or storing
        // one member. A count of 0 is accepted and leaves the list empty.
        if (!r.ok || count > MAX_MEMBERS) return false;
        for (size_t i = 0; i < count; ++i) {
            Member e;
            if (!readMember(r, &e)) return false;
            m->members.push_back(e);
        }
        return true;
    }
    }
    // Reached only by a value that no case names.
    return false;
}

} // namespace

std::vector<uint8_t> encodeControl(const Control& m) {
    Writer w;
    w.u8(m.kind);
    // A kind without a row in the table is written as its kind byte alone.
    if (const KindLayout* layout = layoutOf(m.kind))
        for (Part part : layout->parts) writePart(w, part, m);
    return w.bytes;
}

bool decodeControl(const uint8_t* data, size_t size, Control* out) {
    Reader r(data, size);
    // readPart stores a value before it checks the range, so a refused message leaves this scratch
    // object half filled and the caller's untouched.
    Control m;
    m.kind = ControlKind(r.u8());
    // The kind is looked up only if its byte could be read; an empty datagram passes no layout.
    if (!readLayout(r, r.ok ? layoutOf(m.kind) : nullptr, readPart, &m)) return false;
    *out = std::move(m);
    return true;
}

std::vector<uint8_t> encodeQuery(const Query& q) {
    Writer w;
    w.raw(QUERY_MAGIC, 4); w.u8(VERSION); w.u32(q.nonce); w.guid(q.application);
    // The fields take 4 + 1 + 4 + 16 = 25 bytes; the rest, up to QUERY_SIZE, becomes the zero
    // padding that decodeQuery expects.
    w.bytes.resize(QUERY_SIZE, 0);
    return w.bytes;
}

bool looksLikeQuery(const uint8_t* data, size_t size) {
    // The size test comes first, so that memcmp never reads past a datagram shorter than the
    // magic.
    return size >= 4 && std::memcmp(data, QUERY_MAGIC, 4) == 0;
}

bool looksLikeReply(const uint8_t* data, size_t size) {
    return size >= 4 && std::memcmp(data, REPLY_MAGIC, 4) == 0;
}

// The length is not compared with QUERY_SIZE: a query with less padding, or none, decodes as well.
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
    // Must stay last: decodeReply takes whatever follows the name for this value.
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
    // With nothing left after the name the field keeps its default of 0.
    if (r.ok && !r.atEnd()) a.applicationValue = r.u32();
    // A host without a port, instance or id is refused, and so are impossible player counts, such
    // as 9 of 8.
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
    // Unlike a query, a notice may have no bytes after its last field. A ticket of 0 is refused
    // here, though readPart lets one through in a control message: 0 is what an unfilled notice
    // holds.
    if (!r.ok || !r.atEnd() || g.instance.isNull() || g.id == 0 || g.ticket == 0) return false;
    *out = g;
    return true;
}

} // namespace wire
} // namespace kickmere
