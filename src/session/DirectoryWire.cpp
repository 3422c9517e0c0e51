/*
 * Turns a directory Message into bytes and back, both driven by one table of layouts.
 * encodeDirectory writes magic, version and kind, then has writePart add each part listed for the
 * kind; decodeDirectory walks the same list with readPart, which also checks the values. The two
 * switches must therefore agree on fields, widths and order. listingBytes and pageHeaderBytes
 * repeat those widths as plain sums and must change along with them.
 */
#include "session/DirectoryWire.h"

#include <cstdlib>
#include <cstring>

#include "session/ByteCodec.h"
#include "session/Wire.h"

namespace kickmere {
namespace directory {

namespace {

const uint8_t MAGIC[4] = {'K', 'M', 'D', 'Y'};

// The parts a directory message can carry; each is written and checked in one place.
enum class Part : uint8_t {
    Token,       // 8 bytes; 0 only where a kind allows "none yet"
    RenewMs,     // 1 to EXPIRY_MS
    Cursor,
    Application,
    Session,     // a registration's session: no address
    Sessions,    // a count byte, then each listing with its address
    Peer,        // an address and port, neither 0
    Instance,    // null only in an introduction request
};

using KindLayout = wire::MessageLayout<Kind, Part>;

// What each kind carries, in wire order after the magic, version and kind.
const std::vector<KindLayout>& layouts() {
    // Built on the first call and kept for the life of the process, so the pointers layoutOf hands
    // out stay valid.
    static const std::vector<KindLayout> table = {
        {CHALLENGE, {Part::Token}},
        {REGISTER, {Part::Token, Part::Session}},
        {REGISTERED, {Part::RenewMs, Part::Token}},
        {LEAVE, {Part::Token}},
        {LIST, {Part::Token, Part::Cursor, Part::Application}},
        {PAGE, {Part::Cursor, Part::Sessions}},
        {INTRODUCE, {Part::Token, Part::Peer, Part::Instance}},
        {MEET, {Part::Token, Part::Peer, Part::Instance}},
        {NOT_LISTED, {Part::Token}},
        {PUNCH, {Part::Instance}},
    };
    return table;
}

const KindLayout* layoutOf(Kind kind) { return wire::layoutIn(layouts(), kind); }

// The fields a registration and a page listing share. The callers write what differs before them:
// the application for a registration, the address for a page.
void writeCommon(wire::Writer& w, const Listing& s) {
    w.guid(s.instance); w.u8(s.players); w.u8(s.freeSeats); w.u16(s.version); w.name(s.name);
}

bool readCommon(wire::Reader& r, Listing* s) {
    s->instance = r.guid(); s->players = r.u8(); s->freeSeats = r.u8(); s->version = r.u16();
    s->name = r.name();
    // One test of r.ok covers all the reads above. 30 free seats pass and 31 fail the whole
    // message, which is why hosts cap their numbers before sending.
    return r.ok && !s->instance.isNull() && s->players <= wire::MAX_MEMBERS && s->freeSeats <= MAX_SEATS;
}

// A page holds as many listings as fit MAX_PAGE_BYTES, and never more than a
// count byte can say.
constexpr size_t MAX_PAGE_LISTINGS = 255;

// Checks nothing: a value out of range is written as it stands and refused by readPart at the
// other end, so the caller must fill in the fields its kind carries.
void writePart(wire::Writer& w, Part part, const Message& m) {
    switch (part) {
    case Part::Token: w.u64(m.token); break;
    case Part::RenewMs: w.u32(m.renewMs); break;
    case Part::Cursor: w.u64(m.cursor); break;
    case Part::Application: w.guid(m.application); break;
    case Part::Session: w.guid(m.session.application); writeCommon(w, m.session); break;
    case Part::Sessions: {
        // With 300 listings the first 255 are written; a bare cast would announce 44 and leave the
        // rest as stray bytes. MAX_PAGE_BYTES is not enforced here, so the caller has to size the
        // page.
        const size_t count = m.sessions.size() > MAX_PAGE_LISTINGS ? MAX_PAGE_LISTINGS : m.sessions.size();
        w.u8(uint8_t(count));
        for (size_t i = 0; i < count; ++i) {
            w.u32(m.sessions[i].ip); w.u16(m.sessions[i].port); writeCommon(w, m.sessions[i]);
        }
        break;
    }
    case Part::Peer: w.u32(m.peerIp); w.u16(m.peerPort); break;
    case Part::Instance: w.guid(m.instance); break;
    }
}

// m->kind must be set before the first part is read, since the token and instance rules depend on
// it.
bool readPart(wire::Reader& r, Part part, Message* m) {
    switch (part) {
    case Part::Token: m->token = r.u64(); return r.ok && (m->token != 0 || m->kind == REGISTER);
    // A period of 0 would make the host's next registration due at once after each answer.
    case Part::RenewMs: m->renewMs = r.u32(); return r.ok && m->renewMs != 0 && m->renewMs <= uint32_t(EXPIRY_MS);
    case Part::Cursor: m->cursor = r.u64(); return r.ok;
    case Part::Application: m->application = r.guid(); return r.ok;
    case Part::Session: m->session.application = r.guid(); return readCommon(r, &m->session);
    case Part::Sessions: {
        const size_t count = r.u8();
        // A count larger than the datagram holds fails at the first listing cut short, so the
        // vector grows only by listings that passed their checks.
        for (size_t i = 0; r.ok && i < count; ++i) {
            Listing s;
            s.ip = r.u32(); s.port = r.u16();
            if (!readCommon(r, &s) || s.ip == 0 || s.port == 0) return false;
            m->sessions.push_back(s);
        }
        return r.ok;
    }
    case Part::Peer:
        m->peerIp = r.u32(); m->peerPort = r.u16();
        return r.ok && m->peerIp != 0 && m->peerPort != 0;
    case Part::Instance: m->instance = r.guid(); return r.ok && (!m->instance.isNull() || m->kind == INTRODUCE);
    }
    // Reached only by a value outside Part, as each case above returns.
    return false;
}

} // namespace

std::vector<uint8_t> encodeDirectory(const Message& m) {
    wire::Writer w;
    w.raw(MAGIC, 4); w.u8(VERSION); w.u8(m.kind);
    // A kind without a row gets just the six header bytes, which decodeDirectory refuses.
    if (const KindLayout* layout = layoutOf(m.kind))
        for (Part part : layout->parts) writePart(w, part, m);
    return w.bytes;
}

bool decodeDirectory(const uint8_t* data, size_t size, Message* out) {
    wire::Reader r(data, size);
    if (!r.magic(MAGIC) || r.u8() != VERSION) return false;
    // Filled locally and moved out at the end, so a refused datagram leaves *out untouched.
    Message m;
    m.kind = Kind(r.u8());
    if (!wire::readLayout(r, r.ok ? layoutOf(m.kind) : nullptr, readPart, &m)) return false;
    *out = std::move(m);
    return true;
}

bool looksLikeDirectory(const uint8_t* data, size_t size) {
    // The size test comes first so that memcmp cannot read past a short datagram. True does not
    // mean that decodeDirectory will accept it.
    return size >= sizeof MAGIC && std::memcmp(data, MAGIC, sizeof MAGIC) == 0;
}

size_t listingBytes(const Listing& s) {
    // In the order Part::Sessions writes them: 27 fixed bytes plus the name, so a five-letter name
    // takes 32.
    return 4 + 2 + 16 + 1 + 1 + 2 + 1 + (s.name.size() > MAX_NAME_LENGTH ? MAX_NAME_LENGTH : s.name.size());
}

// Magic, version, kind, cursor and count: 15 bytes. Of 1200 that leaves 1185, room for 37 listings
// of 32 bytes.
size_t pageHeaderBytes() { return 4 + 1 + 1 + 8 + 1; }

uint16_t gameVersion() {
    char* end = nullptr;
    // strtol leaves end on the dot, so "1.12" gives 1 * 256 + 12 = 268, and "2" gives 512 with
    // minor 0. Anything after the minor number is ignored, and each number keeps only its low 8
    // bits.
    const long major = std::strtol(KICKMERE_VERSION, &end, 10);
    const long minor = end && *end == '.' ? std::strtol(end + 1, nullptr, 10) : 0;
    return uint16_t((major & 0xFF) << 8 | (minor & 0xFF));
}

} // namespace directory
} // namespace kickmere
