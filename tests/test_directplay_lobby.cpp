// The lobby object and its settings, the wire decoder and the events.
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "DirectPlayTestSupport.h"
#include "session/LobbyLaunch.h"
#include "session/LobbySettings.h"
#include "session/Wire.h"

namespace kickmere {
namespace {

// The length goes in separately from the pointer, so a NUL inside the text reaches the parser
// instead of ending the input early.
int32_t parse(const std::string& text, LobbySettings* out) {
    return parseLobbySettings(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
}

// Formatting and then parsing must give back the same settings. The host case leaves flags alone,
// so it also pins the default: fresh settings mean creating a session.
TEST(LobbySettingsText, RoundTripsHostAndJoin) {
    LobbySettings host;
    host.sessionName = "Sunday League";
    host.playerName = "pat";
    GUID::parse("{5BFDB060-06A4-11D0-9C4F-00A0C905425E}", &host.application);
    LobbySettings back;
    ASSERT_EQ(parse(formatLobbySettings(host), &back), DP_OK);
    EXPECT_EQ(back.flags, DPLCONNECTION_CREATESESSION);
    EXPECT_EQ(back.sessionName, "Sunday League");
    EXPECT_EQ(back.playerName, "pat");
    EXPECT_EQ(back.application, host.application);

    // Parsing into the same back object is deliberate. It still holds the host's application GUID,
    // so the isNull check at the end passes only if the parser clears fields the text does not
    // mention.
    LobbySettings join;
    join.flags = DPLCONNECTION_JOINSESSION;
    join.address = "192.0.2.7:4000";
    ASSERT_EQ(parse(formatLobbySettings(join), &back), DP_OK);
    EXPECT_EQ(back.flags, DPLCONNECTION_JOINSESSION);
    EXPECT_EQ(back.address, "192.0.2.7:4000");
    EXPECT_TRUE(back.application.isNull());
}

TEST(LobbySettingsText, RejectsEverythingMalformed) {
    // A valid beginning without its end line; the length and NUL cases below add one player line
    // and the end to it, so the player value is the only thing that can be refused.
    const std::string ok = "kickmere-lobby 1\naction host\n";
    const char* cases[] = {
        "",
        "kickmere-lobby 1\n",                                  // no action, no end
        "kickmere-lobby 2\naction host\nend\n",                // other version
        "kickmere-lobby 1\naction host\nend",                  // unterminated line
        "kickmere-lobby 1\naction host\nend\nplayer x\n",      // after end
        "kickmere-lobby 1\naction host\naction host\nend\n",   // twice
        "kickmere-lobby 1\naction leave\nend\n",               // unknown action
        "kickmere-lobby 1\naction join\nend\n",                // join without address
        "kickmere-lobby 1\naction join\naddress bad;host\nend\n",
        "kickmere-lobby 1\naction join\naddress h:99999\nend\n",
        "kickmere-lobby 1\naction host\nplayer \nend\n",       // empty value
        "kickmere-lobby 1\naction host\nplayer a\tb\nend\n",   // control character
        "kickmere-lobby 1\naction host\ncolour red\nend\n",    // unknown key
        "kickmere-lobby 1\naction host\napplication {nope}\nend\n",
        "kickmere-lobby 1\naction host\nend\nend\n",
        "kickmere-lobby 1\r\naction host\r\nend\r\n",
    };
    // Each text breaks one rule of the format, and all of them give the same error code. The text
    // is streamed into the failure message because the code alone would not tell which case
    // failed.
    for (const char* text : cases) {
        LobbySettings out;
        EXPECT_EQ(parse(text, &out), DPERR_BADLOBBYSETTINGS) << text;
    }
    LobbySettings out;
    // The longest accepted value is 255 characters; 256 is refused rather than cut.
    EXPECT_EQ(parse(ok + "player " + std::string(256, 'x') + "\nend\n", &out), DPERR_BADLOBBYSETTINGS);
    EXPECT_EQ(parse(ok + "player " + std::string(255, 'x') + "\nend\n", &out), DP_OK);
    // The NUL is added as a one-character string because a literal holding it would end there when
    // converted, and the parser would see only "player a".
    std::string withNul = ok + "player a" + std::string(1, '\0') + "b\nend\n";
    EXPECT_EQ(parse(withNul, &out), DPERR_BADLOBBYSETTINGS);
    EXPECT_EQ(parseLobbySettings(nullptr, 0, &out), DPERR_BADLOBBYSETTINGS);
}

// The block is one flat buffer: the connection structure comes first, and the structures and
// strings it points to lie in the same bytes. It is therefore valid only while that buffer lives
// and stays where it is.
TEST(LobbyConnectionBlock, PointsIntoItselfAndReadsBack) {
    LobbySettings s;
    s.flags = DPLCONNECTION_JOINSESSION;
    s.sessionName = "S";
    s.playerName = "kim";
    s.address = "host.example:1234";
    uint32_t size = connectionBlockSize(s);
    // Words of 64 bits give the structures suitable alignment, which a byte vector would not
    // promise. The size is rounded up with one spare word: 100 bytes take 13 + 1 = 14 words.
    std::vector<uint64_t> storage((size + 7) / 8 + 1);
    auto* block = reinterpret_cast<uint8_t*>(storage.data());
    writeConnectionBlock(s, block);
    auto* c = reinterpret_cast<DPLCONNECTION*>(block);
    auto inside = [&](const void* p) { return p >= block && p < block + size; };
    // The outer pointers are asserted first because the next line dereferences them; a stray one
    // must stop the test here.
    ASSERT_TRUE(inside(c->sessionDesc) && inside(c->playerName) && inside(c->address));
    ASSERT_TRUE(inside(c->sessionDesc->sessionName) && inside(c->playerName->shortName));
    EXPECT_STREQ(c->playerName->shortName, "kim");
    EXPECT_EQ(c->guidSP, DPSPGUID_ENET);
    EXPECT_EQ(c->sessionDesc->flags, DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE);

    LobbySettings back;
    // The change is made in the block and not in s, so reading back 4 shows that the values come
    // from the structure as it stands now.
    c->sessionDesc->maxPlayers = 4;
    ASSERT_EQ(readConnectionBlock(*c, &back), DP_OK);
    EXPECT_EQ(back.address, "host.example:1234");
    EXPECT_EQ(back.maxPlayers, 4u);
    // Flags must name a known action; 7 is refused as a bad parameter, not as bad lobby text.
    c->flags = 7;
    EXPECT_EQ(readConnectionBlock(*c, &back), DPERR_INVALIDPARAMS);
}

TEST(LobbyConnectionBlock, ConnectionDataIsCheckedBeforeUse) {
    uint8_t data[MAX_CONNECTION_DATA];
    // The return value is the number of bytes used, and the parser needs exactly that length. Zero
    // means nothing usable was made, as for the 300-character address at the end.
    uint32_t n = makeConnectionData("10.0.0.1:99", data, sizeof data);
    std::string address;
    ASSERT_TRUE(parseConnectionData(data, n, &address));
    EXPECT_EQ(address, "10.0.0.1:99");
    EXPECT_FALSE(parseConnectionData(data, n - 1, &address)); // claims more than it has
    // The full length n is passed again, so the changed first byte is the only reason left for a
    // refusal.
    data[0] = 'X';
    EXPECT_FALSE(parseConnectionData(data, n, &address));
    EXPECT_EQ(makeConnectionData(std::string(300, 'a').c_str(), data, sizeof data), 0u);
}

TEST(LobbyObject, NotLobbiedWithoutHandOver) {
    // The environment belongs to the whole process, so a value left by the shell or another test
    // would make this lobby look launched.
    unsetenv(LOBBY_FD_VARIABLE);
    DirectPlayLobby* lobby = nullptr;
    ASSERT_EQ(directPlayLobbyCreate(&lobby), DP_OK);
    uint32_t size = 0;
    EXPECT_EQ(lobby->GetConnectionSettings(0, nullptr, &size), DPERR_NOTLOBBIED);
    DirectPlay* dp = nullptr;
    EXPECT_EQ(lobby->Connect(0, &dp), DPERR_NOTLOBBIED);
    // A failed Connect leaves the caller's pointer null, so there is nothing to release.
    EXPECT_EQ(dp, nullptr);
    lobby->Release();
}

// The hand-over goes through a descriptor holding the settings text and an environment variable
// holding its number in decimal. The lobby takes the text, then removes both traces, and
// afterwards answers from its own state.
TEST(LobbyObject, ReadsSealedDescriptorOnceAndHidesIt) {
    LobbySettings s;
    s.sessionName = "Cup";
    s.playerName = "lee";
    int fd = createSettingsDescriptor(formatLobbySettings(s));
    // Numbers 0 to 2 are the standard streams, which the settings must not occupy.
    ASSERT_GE(fd, 3);
    EXPECT_LT(write(fd, "x", 1), 0); // sealed: nobody can change it
    setenv(LOBBY_FD_VARIABLE, std::to_string(fd).c_str(), 1);

    DirectPlayLobby* lobby = nullptr;
    ASSERT_EQ(directPlayLobbyCreate(&lobby), DP_OK);
    uint32_t size = 0;
    // Asking with a null buffer is how a caller learns the size: the call reports a buffer too
    // small and stores the bytes needed in size.
    ASSERT_EQ(lobby->GetConnectionSettings(0, nullptr, &size), DPERR_BUFFERTOOSMALL);
    EXPECT_EQ(getenv(LOBBY_FD_VARIABLE), nullptr);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1); // closed: a program started later does not inherit it
    std::vector<uint64_t> block((size + 7) / 8);
    // One byte too few must fail. A separate variable is used so that size keeps the right value
    // for the call that follows.
    uint32_t small = size - 1;
    EXPECT_EQ(lobby->GetConnectionSettings(0, block.data(), &small), DPERR_BUFFERTOOSMALL);
    ASSERT_EQ(lobby->GetConnectionSettings(0, block.data(), &size), DP_OK);
    auto* c = reinterpret_cast<DPLCONNECTION*>(block.data());
    EXPECT_EQ(c->flags, DPLCONNECTION_CREATESESSION);
    EXPECT_STREQ(c->sessionDesc->sessionName, "Cup");
    EXPECT_STREQ(c->playerName->shortName, "lee");
    lobby->Release();
}

TEST(LobbyObject, ConnectCreatesThenJoinsByAddress) {
    testing::useOwnDiscoveryPort();
    // Both sides carry the same random application GUID, so the joiner matches this host and not a
    // session of another run.
    GUID app = GUID::random();
    DirectPlayLobby* lobby = nullptr;
    ASSERT_EQ(directPlayLobbyCreate(&lobby), DP_OK);
    LobbySettings s;
    s.sessionName = "Lobby";
    s.playerName = "first";
    s.application = app;
    s.sessionFlags = 0;   // the game replaces these before connecting
    s.maxPlayers = 99;
    // Dividing and adding one covers every remainder: 100 bytes give 13 words, or 104 bytes, and
    // 104 bytes give 14 words.
    std::vector<uint64_t> block(connectionBlockSize(s) / 8 + 1);
    writeConnectionBlock(s, block.data());
    auto* c = reinterpret_cast<DPLCONNECTION*>(block.data());
    // These edits come after the block was written, so the session must show 10 players and not
    // the 99 from s. That proves Connect uses what the game passed to SetConnectionSettings.
    c->sessionDesc->flags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    c->sessionDesc->maxPlayers = 10;
    ASSERT_EQ(lobby->SetConnectionSettings(0, 0, c), DP_OK);
    DirectPlay* host = nullptr;
    ASSERT_EQ(lobby->Connect(0, &host), DP_OK);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(host->GetSessionDesc(&desc), DP_OK);
    EXPECT_EQ(desc.flags, DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE);
    EXPECT_EQ(desc.maxPlayers, 10u);
    // The first user value tells the two sides apart: 1 for the one that created the session, 0
    // for the one that joined. The second is the port the joiner puts in its address below.
    EXPECT_EQ(desc.user[0], 1u);
    EXPECT_STREQ(desc.sessionName, "Lobby");

    LobbySettings j;
    j.flags = DPLCONNECTION_JOINSESSION;
    j.playerName = "second";
    j.application = app;
    j.address = "127.0.0.1:" + std::to_string(desc.user[1]);
    std::vector<uint64_t> joinBlock(connectionBlockSize(j) / 8 + 1);
    writeConnectionBlock(j, joinBlock.data());
    DirectPlayLobby* other = nullptr;
    ASSERT_EQ(directPlayLobbyCreate(&other), DP_OK);
    ASSERT_EQ(other->SetConnectionSettings(0, 0, reinterpret_cast<DPLCONNECTION*>(joinBlock.data())), DP_OK);
    DirectPlay* joiner = nullptr;
    ASSERT_EQ(other->Connect(0, &joiner), DP_OK);
    ASSERT_EQ(joiner->GetSessionDesc(&desc), DP_OK);
    EXPECT_EQ(desc.user[0], 0u);
    // The joiner is released while its host is still running, and both sessions go before the
    // lobby objects that made them.
    joiner->Release();
    host->Release();
    other->Release();
    lobby->Release();
}

TEST(WireDecoder, RoundTripsAndRejectsTruncationAndTrailingBytes) {
    wire::Control accept;
    accept.kind = wire::JOIN_ACCEPT;
    accept.id = 4;
    accept.hostId = 1;
    accept.maxPlayers = 10;
    accept.ticket = 0x1122334455667788ull;
    accept.tokenKey = {0x99, 0x77};
    accept.name = "Pitch";
    accept.instance = GUID::random();
    wire::Member m;
    m.id = 1;
    m.port = 5000;
    m.hasPlayer = true;
    m.name = "alice";
    accept.members.push_back(m);
    std::vector<uint8_t> bytes = wire::encodeControl(accept);
    wire::Control back;
    ASSERT_TRUE(wire::decodeControl(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(back.ticket, accept.ticket);
    EXPECT_EQ(back.tokenKey, accept.tokenKey);
    ASSERT_EQ(back.members.size(), 1u);
    EXPECT_EQ(back.members[0].name, "alice");
    // Every shorter prefix, from empty to one byte missing, must fail, and so must one extra byte.
    // The decoder has to use up the input exactly.
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(wire::decodeControl(bytes.data(), n, &back)) << n;
    bytes.push_back(0);
    EXPECT_FALSE(wire::decodeControl(bytes.data(), bytes.size(), &back));

    const uint8_t unknownKind[] = {200};
    EXPECT_FALSE(wire::decodeControl(unknownKind, 1, &back));
    // A member count past the limit is refused before anything is read.
    std::vector<uint8_t> many = wire::encodeControl(accept);
    // The offset adds up the encoded fields before the member count: 1 + 16 + 8 + 16 + 1 + 5 + 32
    // = 79. The 5 is the length of "Pitch", so another name, or a new field ahead of the count,
    // moves it.
    many[1 + 4 * 4 + 8 + 16 + 1 + 5 + 32] = 200;
    EXPECT_FALSE(wire::decodeControl(many.data(), many.size(), &back));

    wire::Reply reply;
    reply.instance = GUID::random();
    reply.gamePort = 4242;
    reply.maxPlayers = 10;
    reply.currentPlayers = 3;
    reply.hostId = 1;
    reply.sessionName = "x";
    std::vector<uint8_t> r = wire::encodeReply(reply);
    wire::Reply rb;
    ASSERT_TRUE(wire::decodeReply(r.data(), r.size(), &rb));
    EXPECT_EQ(rb.gamePort, 4242);
    // The host's own value follows the name; an older host's reply ends
    // with the name and tells 0; a value cut short is no reply at all.
    reply.applicationValue = 0x10002;
    r = wire::encodeReply(reply);
    ASSERT_TRUE(wire::decodeReply(r.data(), r.size(), &rb));
    EXPECT_EQ(rb.applicationValue, 0x10002u);
    // Dropping four bytes removes exactly the trailing value. Since rb still holds 0x10002 from
    // the decode before, the 0 shows that the decoder resets it.
    ASSERT_TRUE(wire::decodeReply(r.data(), r.size() - 4, &rb));
    EXPECT_EQ(rb.applicationValue, 0u);
    EXPECT_EQ(rb.sessionName, "x");
    for (size_t cut = 1; cut < 4; ++cut) EXPECT_FALSE(wire::decodeReply(r.data(), r.size() - cut, &rb)) << cut;
    // The encoder writes 11 of 10 players without complaint; the check sits in the decoder, which
    // faces data from the network.
    reply.currentPlayers = 11; // more than the limit
    r = wire::encodeReply(reply);
    EXPECT_FALSE(wire::decodeReply(r.data(), r.size(), &rb));
    wire::Query q;
    std::vector<uint8_t> qb = wire::encodeQuery(q);
    wire::Query qq;
    EXPECT_TRUE(wire::decodeQuery(qb.data(), qb.size(), &qq));
    // Queries travel padded to the largest reply; the padding is zeros only,
    // and the fields themselves cannot be cut.
    EXPECT_EQ(qb.size(), wire::QUERY_SIZE);
    reply.sessionName = std::string(MAX_NAME_LENGTH, 'n');
    EXPECT_EQ(wire::encodeReply(reply).size(), wire::MAX_REPLY_SIZE);
    qb.back() = 1;
    EXPECT_FALSE(wire::decodeQuery(qb.data(), qb.size(), &qq));
    // These 24 bytes stop one short of the end of the last field. The nonzero byte set above lies
    // far behind them, so the cut alone causes the refusal.
    EXPECT_FALSE(wire::decodeQuery(qb.data(), 4 + 1 + 4 + 15, &qq));
    reply.hostId = 0; // every reply names its host
    r = wire::encodeReply(reply);
    EXPECT_FALSE(wire::decodeReply(r.data(), r.size(), &rb));
}

TEST(SystemMessageTypes, StayClearOfGameKinds) {
    // Only the low 16 bits are compared, so a type differing just in its upper half still counts
    // as a clash: 0x10457 has the low half 0x457, which is 1111. The game kinds are written out
    // here, so a new one must be added by hand.
    for (uint32_t type : {DPSYS_CREATEPLAYERORGROUP, DPSYS_DESTROYPLAYERORGROUP, DPSYS_HOST, DPSYS_SESSIONLOST}) {
        uint32_t low = type & 0xFFFF;
        EXPECT_NE(low, 0u);
        for (uint32_t kind : {1111u, 2222u, 3333u, 4444u, 5555u}) EXPECT_NE(low, kind);
    }
}

// An event holds at most one pending signal, and a successful wait consumes it. Waiting on two
// returns 0 or 1 for the event that fired and -1 when time runs out.
TEST(Events, AutoResetAndWaitOnEither) {
    Event a, b;
    EXPECT_FALSE(a.waitFor(0));
    a.set();
    a.set();
    EXPECT_TRUE(a.waitFor(0));
    EXPECT_FALSE(a.waitFor(0)); // one signal, however often set

    b.set();
    EXPECT_EQ(waitForEither(a, b, 0), 1);
    EXPECT_EQ(waitForEither(a, b, 10), -1);
    // With both set the first event wins, and only its signal is consumed; the second wait still
    // finds b. Neither call can block, although no timeout is given.
    a.set();
    b.set();
    EXPECT_EQ(waitForEither(a, b), 0);
    EXPECT_EQ(waitForEither(a, b), 1);

    // The delay makes it likely that the main thread is already waiting when the signal comes,
    // which tests the wake-up rather than a signal found pending.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        b.set();
    });
    EXPECT_EQ(waitForEither(a, b, 5000), 1);
    setter.join();

    // Many sets racing with many waits lose no wake-up.
    std::atomic<int> woken{0};
    // A wait that times out returns -1 and is not counted, so the total reaches 1000 only if every
    // signal woke this thread.
    std::thread waiter([&] {
        for (int i = 0; i < 1000; ++i)
            if (waitForEither(a, b, 5000) >= 0) ++woken;
    });
    // Signal i is sent only after i earlier ones were counted. Without this pacing two sets of one
    // event could merge into a single signal and the count would fall short. Even rounds set b and
    // odd rounds set a.
    for (int i = 0; i < 1000; ++i) {
        while (woken.load() < i) std::this_thread::yield();
        (i % 2 ? a : b).set();
    }
    waiter.join();
    EXPECT_EQ(woken.load(), 1000);
}

} // namespace
} // namespace kickmere
