// Where a session object finds sessions: the table that merges what the
// local network, the typed addresses and a directory report, and a real
// kickmere-directory on loopback listing a host that a joiner then joins.
#include <arpa/inet.h>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DirectPlayTestSupport.h"
#include "DirectoryProcess.h"
#include "LauncherTestSupport.h"
#include "session/LobbySettings.h"
#include "session/MatchRoom.h"
#include "session/SessionImpl.h"

using namespace kickmere;
using namespace kickmere::testing;

namespace {

// The two addresses differ only in their last byte, so a route that put the directory's address in
// place of the host's would fail the comparisons below. Both are already in network byte order,
// while ports are passed in host order.
const uint32_t HOST_IP = htonl(0xC6336401);      // 198.51.100.1
const uint32_t DIRECTORY_IP = htonl(0xC6336450); // 198.51.100.80

// Equal fill bytes give equal GUIDs: a reply and a listing both built on filled(1) speak of the
// same session, and filled(2) is another one.
GUID filled(uint8_t byte) {
    GUID g;
    for (uint8_t& b : g.bytes) b = byte;
    return g;
}

// The counts here, 2 of 10 players, differ from those in listingOf, so a description shows which
// of the two sources its numbers came from.
wire::Reply replyOf(const GUID& instance, const std::string& name) {
    wire::Reply r;
    r.instance = instance;
    r.application = filled(0xAA);
    r.gamePort = 4100;
    r.currentPlayers = 2;
    r.maxPlayers = 10;
    r.token = 0x1234;
    r.hostId = 1;
    r.viaGamePort = true;
    r.sessionName = name;
    return r;
}

// Gives free seats but no maximum of players. The address and port match a reply heard from
// HOST_IP at 4100, so both sources can describe one host.
directory::Listing listingOf(const GUID& instance, const std::string& name) {
    directory::Listing l;
    l.ip = HOST_IP;
    l.port = 4100;
    l.instance = instance;
    l.players = 3;
    l.freeSeats = 5;
    l.name = name;
    return l;
}

} // namespace

TEST(SessionSources, ASessionFromTwoSourcesIsOneEntryThatSaysBothAndKeepsTheDirectorysRoute) {
    SessionSources sources;
    // Needed before the first reply, since replies of another application are not taken. It
    // matches the 0xAA that replyOf writes.
    sources.application = filled(0xAA);
    // Heard on the local network and listed by the directory; a second one
    // listed alone; a third on the local network alone.
    sources.takeReply(replyOf(filled(1), "Both"), HOST_IP, 4100);
    // The same instance as the reply above, so this adds the directory's route to that entry
    // instead of making a second one. The listing's 3 players do not replace the 2 that the host
    // itself reported.
    sources.takeListing(listingOf(filled(1), "Both"), DIRECTORY_IP, 28712);
    sources.takeListing(listingOf(filled(2), "Far"), DIRECTORY_IP, 28712);
    sources.takeReply(replyOf(filled(3), "Near"), HOST_IP, 4200);
    const std::vector<const KnownSession*> listed = sources.fresh();
    // Must stop the test on failure: the loop uses the same index for the expected rows, and a
    // longer list would read past them.
    ASSERT_EQ(listed.size(), 3u);
    // A session that answered shows its own maximum and a room value of 0. One that is only listed
    // has no known maximum: "Far" shows MAX_SESSION_PLAYERS, not 3 + 5 = 8, and its 5 free seats
    // go into the room value beside MATCH_ROOM_TOLD.
    const struct {
        const char* name;
        uint32_t found;
        bool answered;
        uint32_t players, maxPlayers, room;
    } expected[] = {
        {"Both", FOUND_ON_LOCAL_NETWORK | FOUND_THROUGH_DIRECTORY, true, 2, 10, 0},
        {"Far", FOUND_THROUGH_DIRECTORY, false, 3, MAX_SESSION_PLAYERS, MATCH_ROOM_TOLD | 5},
        {"Near", FOUND_ON_LOCAL_NETWORK, true, 2, 10, 0},
    };
    for (size_t i = 0; i < listed.size(); ++i) {
        const DPSESSIONDESC2 d = listed[i]->description();
        EXPECT_STREQ(d.sessionName, expected[i].name);
        EXPECT_EQ(d.user[0], expected[i].found) << expected[i].name;
        EXPECT_EQ(d.currentPlayers, expected[i].players) << expected[i].name;
        EXPECT_EQ(d.maxPlayers, expected[i].maxPlayers) << expected[i].name;
        EXPECT_EQ(d.user[3], expected[i].room) << expected[i].name;
        const SessionRoute route = listed[i]->route();
        EXPECT_EQ(route.found, expected[i].found) << expected[i].name;
        EXPECT_EQ(route.answered, expected[i].answered) << expected[i].name;
        EXPECT_EQ(route.ip, HOST_IP) << expected[i].name;
        const bool throughDirectory = expected[i].found & FOUND_THROUGH_DIRECTORY;
        EXPECT_EQ(route.directoryIp, throughDirectory ? DIRECTORY_IP : 0u) << expected[i].name;
        EXPECT_EQ(route.directoryPort, throughDirectory ? 28712 : 0) << expected[i].name;
        // The address the directory gave is kept apart from the one in use: "Near" has HOST_IP as
        // route.ip but 0 here, because no directory listed it.
        EXPECT_EQ(route.listedIp, throughDirectory ? HOST_IP : 0u) << expected[i].name;
    }
    EXPECT_EQ(foundWaysText(listed[0]->found()), "on the local network and through the directory");
}

TEST(SessionSources, AReplyOfAnotherApplicationIsNotTakenAndALongListLeavesRoomForTheSessionsNearby) {
    SessionSources sources;
    sources.application = filled(0xAA);
    wire::Reply other = replyOf(filled(1), "Other game");
    other.application = filled(0xBB);
    sources.takeReply(other, HOST_IP, 4100);
    EXPECT_TRUE(sources.fresh().empty());
    // Writes the number into the first two bytes, low byte first: 999 becomes E7 03. The other
    // bytes keep the fill, so the listings (7) and the replies (8) never share an instance.
    const auto numbered = [](uint8_t fill, int i) {
        GUID g = filled(fill);
        g.bytes[0] = uint8_t(i);
        g.bytes[1] = uint8_t(i >> 8);
        return g;
    };
    for (int i = 0; i < 1000; ++i) sources.takeListing(listingOf(numbered(7, i), "listed"), DIRECTORY_IP, 28712);
    // Listings stop at a limit of their own, below the limit of the whole table, so a long
    // directory cannot crowd out hosts that answer nearby.
    EXPECT_EQ(sources.fresh().size(), MAX_LISTED_SESSIONS);
    for (int i = 0; i < 1000; ++i) sources.takeReply(replyOf(numbered(8, i), "nearby"), HOST_IP, uint16_t(5000 + i));
    EXPECT_EQ(sources.fresh().size(), MAX_KNOWN_SESSIONS);
}

TEST(SessionSources, AProviderAddressNamesEitherAHostOrADirectory) {
    const struct {
        const char* address;
        const char* typed;
        const char* directory;
    } cases[] = {
        {"", "", ""},
        {"10.0.0.5", "10.0.0.5", ""},
        {"10.0.0.5:4000", "10.0.0.5:4000", ""},
        {"directory:dir.example.org", "", "dir.example.org"},
        {"directory:127.0.0.1:28800", "", "127.0.0.1:28800"},
    };
    for (const auto& c : cases) {
        SessionSources sources;
        sources.name(c.address);
        EXPECT_EQ(sources.typedAddress, c.typed) << c.address;
        EXPECT_EQ(sources.directory.address, c.directory) << c.address;
        // A directory is no peer to ask for sessions.
        unsetenv("KICKMERE_PEERS");
        // The first character of typed is NUL only when the string is empty, so a typed host
        // counts as one peer and a directory or an empty address as none.
        EXPECT_EQ(namedPeers(c.address).size(), *c.typed ? 1u : 0u) << c.address;
    }
    uint8_t data[MAX_CONNECTION_DATA];
    // A bad address may be refused while the data is made or when it is read back; either passes.
    // A size of 0 ends the test expression before the parser is called.
    for (const char* bad : {"directory:", "directory:bad host", "directory:x:0", "dir:x"}) {
        const uint32_t size = makeConnectionData(bad, data, sizeof data);
        std::string read;
        EXPECT_FALSE(size > 0 && parseConnectionData(data, size, &read)) << bad;
    }
}

namespace {

// A directory on loopback, a host of app that announces itself to it, and
// the sessions an object whose connection data names the directory lists.
struct DirectorySource : ::testing::Test {
    // Declared before the host, so it is destroyed after it and the directory outlives the host
    // that announces to it.
    DirectoryProcess program;
    const GUID app = GUID::random();
    Peer host;
    Peer::Found found;

    void SetUp() override {
        useOwnDiscoveryPort();
        ASSERT_TRUE(program.start()) << program.log;
        // Set only while the host opens its session and creates its player. It is removed
        // afterwards, so that an asker can learn of the directory only from its connection data.
        setenv("KICKMERE_DIRECTORY", ("127.0.0.1:" + std::to_string(program.port)).c_str(), 1);
        ASSERT_EQ(host.host(app, "Far away"), DP_OK);
        ASSERT_EQ(host.createPlayer("hostess"), DP_OK);
        unsetenv("KICKMERE_DIRECTORY");
        // The host registers in its own time; without this wait a test could enumerate before the
        // directory has anything to list.
        ASSERT_TRUE(program.readUntil("registered", 3000)) << program.log;
    }
    // Replaces the object the Peer came with by one bound to the directory's address. A failed
    // ASSERT leaves only this helper, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void nameDirectory(Peer& asker) {
        asker.dp->Release();
        asker.dp = boundObject(DIRECTORY_PREFIX + std::string("127.0.0.1:") + std::to_string(program.port));
        ASSERT_NE(asker.dp, nullptr);
    }
    // Enumerates until one session is listed, found the ways expected.
    bool listsOne(Peer& asker, uint32_t ways) {
        // Repeats because the two sources may answer at different times. The ways must match
        // exactly: a session also heard nearby does not satisfy a wait for the directory alone.
        // The last result stays in found for the caller.
        return within(4000, [&] {
            found = asker.enumerate(app);
            return found.sessions.size() == 1 && found.sessions[0].user[0] == ways;
        });
    }
};

} // namespace

TEST_F(DirectorySource, ASessionHeardNearbyAndListedByARealDirectoryIsListedOnceWithBothWays) {
    Peer asker;
    ASSERT_NO_FATAL_FAILURE(nameDirectory(asker));
    ASSERT_TRUE(listsOne(asker, FOUND_ON_LOCAL_NETWORK | FOUND_THROUGH_DIRECTORY)) << found.sessions.size();
    EXPECT_EQ(found.names[0], "Far away");
    EXPECT_TRUE(directoryAnswered(asker.dp));
    SessionRoute route;
    ASSERT_TRUE(listedSessionRoute(asker.dp, found.sessions[0].guidInstance, &route));
    EXPECT_TRUE(route.answered);
    EXPECT_EQ(route.directoryIp, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(route.directoryPort, program.port);
    EXPECT_EQ(route.listedPort, gamePortOf(host.dp));
}

TEST_F(DirectorySource, ASessionOnlyTheDirectoryListsIsJoinedAtItsListedAddress) {
    SilentDiscoveryPort silent; // the broadcast reaches nobody
    Peer joiner;
    ASSERT_NO_FATAL_FAILURE(nameDirectory(joiner));
    ASSERT_TRUE(listsOne(joiner, FOUND_THROUGH_DIRECTORY)) << found.sessions.size();
    EXPECT_EQ(found.sessions[0].currentPlayers, 1u);
    SessionRoute route;
    ASSERT_TRUE(listedSessionRoute(joiner.dp, found.sessions[0].guidInstance, &route));
    EXPECT_FALSE(route.answered) << "no reply can have come";
    // With no reply to take a port from, the route falls back on the listed one.
    EXPECT_EQ(route.port, gamePortOf(host.dp));
    EXPECT_EQ(listedSessionAddress(joiner.dp, found.sessions[0].guidInstance),
              "127.0.0.1:" + std::to_string(gamePortOf(host.dp)));
    DPSESSIONDESC2 desc;
    // Only the instance is filled in, so the join must use the same object that enumerated: the
    // address comes from its list.
    desc.guidInstance = found.sessions[0].guidInstance;
    ASSERT_EQ(joiner.dp->Open(&desc, DPOPEN_JOIN), DP_OK);
    ASSERT_EQ(joiner.createPlayer("guest"), DP_OK);
    EXPECT_TRUE(within(2000, [&] { return knowsPlayer(host.dp, joiner.id); }));
    EXPECT_TRUE(knowsPlayer(joiner.dp, host.id));
}

TEST(SilentDirectory, ADirectoryThatDoesNotAnswerLeavesTheLocalSessionsAndSaysSo) {
    useOwnDiscoveryPort();
    const GUID app = GUID::random();
    Peer host;
    ASSERT_EQ(host.host(app, "Local"), DP_OK);
    Asker nobody;
    // The message itself does not matter; sending it gives the socket a port, which then stands in
    // for a directory that receives questions and never replies.
    nobody.send(directory::Message(), 9); // binds it to a port of its own
    Peer asker;
    asker.dp->Release();
    asker.dp = boundObject(DIRECTORY_PREFIX + std::string("127.0.0.1:") + std::to_string(nobody.port()));
    Peer::Found found;
    ASSERT_TRUE(within(4000, [&] {
        found = asker.enumerate(app);
        return found.sessions.size() == 1;
    }));
    EXPECT_EQ(found.sessions[0].user[0], FOUND_ON_LOCAL_NETWORK);
    EXPECT_FALSE(directoryAnswered(asker.dp));
    // The question went to the directory's address.
    directory::Message heard;
    ASSERT_TRUE(nobody.answer(&heard, 2000));
    // Shows that the question was really asked, so the directory counts as silent for want of an
    // answer and not for want of a request.
    EXPECT_EQ(heard.kind, directory::LIST);
}

TEST_F(DirectorySource, AJoinToAListedHostThatNeverAnswersFailsAsAnUnansweredConnect) {
    SilentDiscoveryPort silent;
    Peer joiner;
    ASSERT_NO_FATAL_FAILURE(nameDirectory(joiner));
    ASSERT_TRUE(listsOne(joiner, FOUND_THROUGH_DIRECTORY)) << found.sessions.size();
    // Gone since it was listed: nothing answers at its address.
    ASSERT_EQ(host.dp->Close(), DP_OK);
    DPSESSIONDESC2 desc;
    desc.guidInstance = found.sessions[0].guidInstance;
    EXPECT_EQ(joiner.dp->Open(&desc, DPOPEN_JOIN), DPERR_CONNECTIONFAILED);
    SessionRoute route;
    // The failed join leaves the entry in the list, still marked as unanswered.
    ASSERT_TRUE(listedSessionRoute(joiner.dp, desc.guidInstance, &route));
    EXPECT_FALSE(route.answered);
}
