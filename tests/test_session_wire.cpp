// The session service's control messages byte by byte: what each kind puts on
// the wire, that every kind comes back as it went, and what a decoder refuses.
#include <arpa/inet.h>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "session/Wire.h"

using namespace kickmere;
using Bytes = std::vector<uint8_t>;

namespace {

// Low byte first, whatever the machine's own order: 0x0100007F becomes 7F 00 00 01.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

// Each part is a byte list, so {wire::HELLO} is one byte holding the kind. Bytes(8, 0) with round
// brackets is eight zero bytes instead.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Sixteen rising bytes, 10 to 1F for guidOf(0x10), so a swapped or shifted byte shows up in a
// comparison, as it would not with a repeated one.
GUID guidOf(uint8_t first) {
    GUID g;
    for (int i = 0; i < 16; ++i) g.bytes[i] = uint8_t(first + i);
    return g;
}

Bytes guidBytes(const GUID& g) { return Bytes(g.bytes, g.bytes + 16); }

// The values have distinct bytes where order matters: the port 2350 is 0x092E and must appear as
// 2E 09. The one member has the host's id, 2. MalformedMessagesAreRefused computes its offsets
// from this message, so another member or a longer member name would shift them.
wire::Control acceptance() {
    wire::Control m;
    m.kind = wire::JOIN_ACCEPT;
    m.id = 7;
    m.hostId = 2;
    m.maxPlayers = 10;
    m.sessionFlags = 0x44;
    m.ticket = 0x0102030405060708ull;
    m.tokenKey = {0x1112131415161718ull, 0x2122232425262728ull};
    m.name = "Cup";
    m.instance = guidOf(0x10);
    m.application = guidOf(0x40);
    wire::Member member;
    member.id = 2;
    member.ip = 0x0100007F;
    member.port = 2350;
    member.hasPlayer = true;
    member.name = "ann";
    m.members.push_back(member);
    return m;
}

wire::Control ofKind(wire::ControlKind kind) {
    wire::Control m;
    m.kind = kind;
    return m;
}

// One message of every kind, each field a kind carries set to something other than its default.
std::vector<wire::Control> oneOfEachKind() {
    // The order is fixed: the byte test pairs these messages by index with its own expected array.
    std::vector<wire::Control> all;
    all.push_back(ofKind(wire::JOIN_REQUEST));
    all.push_back(acceptance());
    wire::Control refuse = ofKind(wire::JOIN_REFUSE);
    refuse.code = DPERR_INVALIDPARAMS;
    all.push_back(refuse);
    // These two kinds carry the same fields and differ only in the kind byte.
    for (wire::ControlKind kind : {wire::EXPECT, wire::HELLO}) {
        wire::Control m = ofKind(kind);
        m.id = 9;
        m.ticket = 77;
        all.push_back(m);
    }
    wire::Control ack = ofKind(wire::HELLO_ACK);
    ack.id = 3;
    ack.hasPlayer = true;
    ack.name = "bob";
    all.push_back(ack);
    wire::Control created = ofKind(wire::PLAYER_CREATED);
    created.name = "cy";
    all.push_back(created);
    all.push_back(ofKind(wire::PLAYER_DESTROYED));
    all.push_back(ofKind(wire::HOST_ANNOUNCE));
    return all;
}

bool decodes(const Bytes& b) {
    wire::Control m;
    return wire::decodeControl(b.data(), b.size(), &m);
}

} // namespace

TEST(ControlMessages, EachKindsBytesInWireOrder) {
    const wire::Control a = acceptance();
    // Written out by hand, not built by the encoder, so a change of layout fails here even if
    // encoder and decoder change together. The parts add up to 1 + 16 + 8 + 16 + 4 + 32 + 1 + 15 =
    // 93 bytes, names being a length byte followed by their characters.
    const Bytes accept = join({{wire::JOIN_ACCEPT}, le32(7), le32(2), le32(10), le32(0x44),
                               {8, 7, 6, 5, 4, 3, 2, 1}, {0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11},
                               {0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21}, {3, 'C', 'u', 'p'}, guidBytes(a.instance),
                               guidBytes(a.application), {1}, le32(2), le32(0x0100007F), {0x2E, 0x09},
                               {1}, {3, 'a', 'n', 'n'}});
    EXPECT_EQ(wire::encodeControl(a), accept);
    const std::vector<wire::Control> all = oneOfEachKind();
    const Bytes expected[] = {
        {wire::JOIN_REQUEST, wire::VERSION},
        accept,
        join({{wire::JOIN_REFUSE}, le32(uint32_t(DPERR_INVALIDPARAMS))}),
        join({{wire::EXPECT}, le32(9), {77, 0, 0, 0, 0, 0, 0, 0}}),
        join({{wire::HELLO}, le32(9), {77, 0, 0, 0, 0, 0, 0, 0}}),
        join({{wire::HELLO_ACK}, le32(3), {1}, {3, 'b', 'o', 'b'}}),
        {wire::PLAYER_CREATED, 2, 'c', 'y'},
        {wire::PLAYER_DESTROYED},
        {wire::HOST_ANNOUNCE},
    };
    // A kind added to one list must be added to the other, or the loop below would pair the wrong
    // entries or run past the end.
    ASSERT_EQ(all.size(), sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(wire::encodeControl(all[i]), expected[i]) << "kind " << int(all[i].kind);
}

TEST(ControlMessages, EveryKindComesBackAsItWent) {
    for (const wire::Control& sent : oneOfEachKind()) {
        const Bytes bytes = wire::encodeControl(sent);
        // A fresh message for each kind. All fields are compared, including those the kind does
        // not carry, so these must still hold their defaults after decoding.
        wire::Control got;
        ASSERT_TRUE(wire::decodeControl(bytes.data(), bytes.size(), &got)) << "kind " << int(sent.kind);
        EXPECT_EQ(got.kind, sent.kind);
        EXPECT_EQ(got.id, sent.id);
        EXPECT_EQ(got.hostId, sent.hostId);
        EXPECT_EQ(got.maxPlayers, sent.maxPlayers);
        EXPECT_EQ(got.sessionFlags, sent.sessionFlags);
        EXPECT_EQ(got.ticket, sent.ticket);
        EXPECT_EQ(got.code, sent.code);
        EXPECT_EQ(got.hasPlayer, sent.hasPlayer);
        EXPECT_EQ(got.name, sent.name);
        EXPECT_EQ(guidBytes(got.instance), guidBytes(sent.instance));
        EXPECT_EQ(guidBytes(got.application), guidBytes(sent.application));
        // Stops the test before the loop could index a member that was not decoded.
        ASSERT_EQ(got.members.size(), sent.members.size());
        for (size_t i = 0; i < got.members.size(); ++i) {
            EXPECT_EQ(got.members[i].id, sent.members[i].id);
            EXPECT_EQ(got.members[i].ip, sent.members[i].ip);
            EXPECT_EQ(got.members[i].port, sent.members[i].port);
            EXPECT_EQ(got.members[i].hasPlayer, sent.members[i].hasPlayer);
            EXPECT_EQ(got.members[i].name, sent.members[i].name);
        }
    }
}

TEST(ControlMessages, MalformedMessagesAreRefused) {
    const Bytes accept = wire::encodeControl(acceptance());
    // Byte offsets within the acceptance: kind 0, id 1, host 5, most players 9,
    // the member count just before the one member's 4 + 4 + 2 + 1 + 4 bytes.
    constexpr size_t MEMBER_BYTES = 15;
    // 93 - 1 - 15 = 77, which holds only while the acceptance has exactly one member.
    const size_t memberCount = accept.size() - 1 - MEMBER_BYTES;
    // Takes the bytes by value, so every case starts from the intact acceptance and breaks one
    // thing in it.
    auto changed = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    auto zeroed32 = [](Bytes b, size_t at) {
        for (size_t i = 0; i < 4; ++i) b[at + i] = 0;
        return b;
    };
    wire::Control tooMany = acceptance();
    // Builds a message that is wrong only in its number of members. It encodes the most allowed,
    // raises the count byte by one, then appends the acceptance's last 15 bytes as one more
    // member. Count and length therefore agree, and a decoder cannot refuse it merely for being
    // short or long.
    tooMany.members.assign(wire::MAX_MEMBERS, tooMany.members[0]);
    Bytes seventeen = wire::encodeControl(tooMany);
    seventeen[seventeen.size() - 1 - wire::MAX_MEMBERS * MEMBER_BYTES] = uint8_t(wire::MAX_MEMBERS + 1);
    seventeen = join({seventeen, Bytes(accept.end() - MEMBER_BYTES, accept.end())});
    // Offsets within the member follow from the count at 77: the id starts at 78, the address at
    // 82, the port at 86, and the flag is at 88, which is memberCount + 11. The last byte, 92, is
    // the final letter of "ann". At 9, changing the low byte alone is enough, as the other three
    // are 0.
    const struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"nothing", {}},
        {"an unknown kind", {0}},
        {"another unknown kind", {10}},
        {"another version", {wire::JOIN_REQUEST, uint8_t(wire::VERSION + 1)}},
        {"a trailing byte", join({accept, {0}})},
        {"one byte short", Bytes(accept.begin(), accept.end() - 1)},
        {"a joiner id of 0", zeroed32(accept, 1)},
        {"a host id of 0", zeroed32(accept, 5)},
        {"room for no players", zeroed32(accept, 9)},
        {"room for too many players", changed(accept, 9, uint8_t(wire::MAX_MEMBERS + 1))},
        {"too many members", seventeen},
        {"a member id of 0", zeroed32(accept, memberCount + 1)},
        {"a member flag of 2", changed(accept, memberCount + 11, 2)},
        {"a name with a NUL", changed(accept, accept.size() - 1, 0)},
        {"a refusal that reports success", join({{wire::JOIN_REFUSE}, le32(0)})},
        {"a hello from member 0", join({{wire::HELLO}, le32(0), Bytes(8, 0)})},
        {"an acknowledgement flag of 2", join({{wire::HELLO_ACK}, le32(3), {2}, {0}})},
    };
    // The unbroken message must decode, or the refusals below would prove nothing about the byte
    // each case changes.
    ASSERT_TRUE(decodes(accept));
    for (const Case& c : cases) EXPECT_FALSE(decodes(c.bytes)) << c.what;
}

TEST(ConnectToken, IsSipHash24OfTheAddressUnderTheSessionsSecret) {
    // The reference vectors: key 00..0f; messages of 0, 8 and 15 bytes 00, 01, ...
    const TokenKey key = {0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull};
    uint8_t message[15];
    for (uint8_t i = 0; i < sizeof message; ++i) message[i] = i;
    // The lengths cover the ways SipHash splits its input into 8-byte words: no data, one full
    // word with an empty tail, and one full word with the longest tail, 7 bytes.
    EXPECT_EQ(sipHash24(key, message, 0), 0x726FDB47DD0E0E31ull);
    EXPECT_EQ(sipHash24(key, message, 8), 0x93F5F5799A932462ull);
    EXPECT_EQ(sipHash24(key, message, 15), 0xA129CA6149BE45E5ull);
    // Bound to the address and to the secret; never 0, so never "no token".
    const uint32_t here = htonl(0x7F000001), there = htonl(0x7F000002);
    EXPECT_NE(connectToken(key, here), connectToken(key, there));
    EXPECT_NE(connectToken(key, here), connectToken(TokenKey{1, 2}, here));
    // The token depends on nothing but key and address, so it can be computed again and compared
    // instead of being stored.
    EXPECT_EQ(connectToken(key, here), connectToken(key, here));
    for (uint32_t ip = 0; ip < 1000; ++ip) EXPECT_NE(connectToken(key, ip), 0u);
}

TEST(GivenUpNotice, ComesBackAsItWentAndIsRefusedShortLongOrEmpty) {
    wire::GivenUp notice;
    notice.instance = guidOf(0x10);
    notice.id = 4;
    notice.ticket = 0x0102030405060708ull;
    std::vector<uint8_t> bytes = wire::encodeGivenUp(notice);
    // 33 bytes in all; the 16, 4 and 8 are the instance, the id and the ticket.
    EXPECT_EQ(bytes.size(), 4u + 1 + 16 + 4 + 8);
    EXPECT_TRUE(wire::looksLikeGivenUp(bytes.data(), bytes.size()));
    wire::GivenUp back;
    ASSERT_TRUE(wire::decodeGivenUp(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.instance, notice.instance);
    EXPECT_EQ(back.id, 4u);
    EXPECT_EQ(back.ticket, notice.ticket);
    // Tries every shorter length from 0 to 32, so a cut inside any field is refused. The byte
    // added afterwards makes 34, one too many.
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(wire::decodeGivenUp(bytes.data(), n, &back)) << n;
    bytes.push_back(0);
    EXPECT_FALSE(wire::decodeGivenUp(bytes.data(), bytes.size(), &back));
    using Blank = void (*)(wire::GivenUp&);
    // Each function clears one field. The encoder still writes such a notice, so it is the decoder
    // that must refuse it.
    const Blank blanks[] = {[](wire::GivenUp& g) { g.id = 0; }, [](wire::GivenUp& g) { g.ticket = 0; },
                            [](wire::GivenUp& g) { g.instance = GUID(); }};
    for (Blank blank : blanks) {
        // A new copy each time, so exactly one field is blank and each refusal can be traced to
        // it.
        wire::GivenUp empty = notice;
        blank(empty);
        const std::vector<uint8_t> b = wire::encodeGivenUp(empty);
        EXPECT_FALSE(wire::decodeGivenUp(b.data(), b.size(), &back));
    }
}
