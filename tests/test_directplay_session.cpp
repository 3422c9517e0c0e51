// Several session objects in one process, talking over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <enet/enet.h>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DirectPlayTestSupport.h"
#include "session/SessionImpl.h"
#include "session/Wire.h"

namespace kickmere {
namespace {

using testing::idIn;
using testing::nameIn;
using testing::Peer;

// Each TEST_F gets a new fixture, so every test has a random application id of its own. Listings
// are filtered by that id, which keeps one test's sessions out of another's results.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        // Must run before a test creates its objects. ANamedPeerIsAskedDirectly builds a
        // std::string straight from KICKMERE_DISCOVERY_PORT, so this call has to leave that
        // variable set.
        testing::useOwnDiscoveryPort();
        app = GUID::random();
    }
    GUID app;
};

TEST_F(Session, ReportsOneProviderWhoseDataBindsAnObjectOnce) {
    DirectPlay* dp = nullptr;
    ASSERT_EQ(createDirectPlay(&dp), DP_OK);
    // The callback is a lambda without captures, as a plain function pointer requires, so its
    // results travel through the context pointer into this struct.
    struct Seen { int count = 0; std::string name; std::vector<uint8_t> data; } seen;
    dp->EnumConnections(&app, [](const GUID* sp, const void* data, uint32_t size, const DPNAME* name, uint32_t,
                                 void* context) {
        auto* s = static_cast<Seen*>(context);
        ++s->count;
        s->name = name->shortName;
        // The bytes are copied because they are used after the enumeration has returned, when the
        // callback's pointer need no longer be valid.
        s->data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return true;
    }, &seen, 0);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.name, "UDP/IP over ENet");
    DPSESSIONDESC2 desc;
    // An object must be bound to a provider before it can open anything, so the error here is
    // about the missing bind and not about the blank description.
    EXPECT_EQ(dp->Open(&desc, DPOPEN_CREATE), DPERR_UNINITIALIZED);
    EXPECT_EQ(dp->InitializeConnection(seen.data.data(), 0), DP_OK);
    EXPECT_EQ(dp->InitializeConnection(seen.data.data(), 0), DPERR_ALREADYINITIALIZED);
    // Only the first byte is set, the rest are zero. The junk goes to a fresh object, because dp
    // is already bound and would answer DPERR_ALREADYINITIALIZED before the data mattered.
    uint8_t junk[64] = {'X'};
    DirectPlay* other = testing::boundObject();
    ASSERT_NE(other, nullptr);
    // Release returns the references left. dp reaches 0 although other is still alive, so the
    // count belongs to the object and not to the process.
    EXPECT_EQ(dp->Release(), 0u);
    DirectPlay* fresh = nullptr;
    ASSERT_EQ(createDirectPlay(&fresh), DP_OK);
    EXPECT_EQ(fresh->InitializeConnection(junk, 0), DPERR_INVALIDPARAMS);
    fresh->Release();
    other->Release();
}

// Walks one session through listing, joining, names and each kind of send. The order matters: the
// message checks at the end rely on all three machines knowing each other and on empty queues.
TEST_F(Session, HostAndJoinersKnowEveryPlayerAndExchangeMessages) {
    Peer a, b, c;
    ASSERT_EQ(a.host(app, "Pitch"), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    Peer::Found found = b.waitForSessions(app, 1);
    ASSERT_EQ(found.sessions.size(), 1u);
    // timedOut is true although a session was found, so it marks the end of the enumeration and is
    // no sign of failure.
    EXPECT_TRUE(found.timedOut);
    EXPECT_EQ(found.names[0], "Pitch");
    EXPECT_EQ(found.sessions[0].maxPlayers, 10u);
    EXPECT_EQ(found.sessions[0].currentPlayers, 1u);
    ASSERT_EQ(b.join(app), DP_OK);
    ASSERT_EQ(b.createPlayer("bob"), DP_OK);
    ASSERT_EQ(c.join(app), DP_OK);
    ASSERT_EQ(c.createPlayer("carol"), DP_OK);

    // Joins after a machine's own player exists are announced with the name.
    Peer::Received joined = a.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 2000);
    ASSERT_EQ(joined.code, DP_OK);
    EXPECT_EQ(nameIn(joined), "bob");
    EXPECT_EQ(idIn(joined), b.id);
    // The first announcement b gets is carol's. alice was there before bob existed, so b learns of
    // her from joining and not from a message.
    joined = b.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 2000);
    EXPECT_EQ(nameIn(joined), "carol");

    EXPECT_NE(a.id, b.id);
    EXPECT_NE(b.id, c.id);
    EXPECT_NE(a.id, DPID_SYSMSG);
    // Nine checks in all: each of the three machines must know all three players, its own
    // included.
    for (Peer* viewer : {&a, &b, &c}) {
        for (auto [id, name] : {std::pair<DPID, const char*>{a.id, "alice"}, {b.id, "bob"}, {c.id, "carol"}}) {
            // Each machine hears of each join in its own time.
            ASSERT_TRUE(testing::knowsPlayer(viewer->dp, id)) << name;
            uint32_t size = 0;
            // Names are read in two calls. The first passes no buffer and a size of 0, fails with
            // DPERR_BUFFERTOOSMALL and leaves the needed size behind for the second.
            ASSERT_EQ(viewer->dp->GetPlayerName(id, nullptr, &size), DPERR_BUFFERTOOSMALL);
            std::vector<uint8_t> block(size);
            ASSERT_EQ(viewer->dp->GetPlayerName(id, block.data(), &size), DP_OK);
            // The filled block starts with a DPNAME, so it is read in place and must outlive every
            // use of shortName.
            EXPECT_STREQ(reinterpret_cast<DPNAME*>(block.data())->shortName, name);
        }
        uint32_t size = 0;
        // An unknown id gives a different error from a short buffer. Other tests use that
        // difference to ask whether a player is known without reading the name.
        EXPECT_EQ(viewer->dp->GetPlayerName(999, nullptr, &size), DPERR_INVALIDPLAYER);
    }

    // Empties the queues of join announcements. Any left over would be taken for the first message
    // in the checks below, which expect player data at once.
    while (a.receive().code == DP_OK) {}
    while (b.receive().code == DP_OK) {}
    while (c.receive().code == DP_OK) {}

    // Unreliable to everyone else: both others get it from a, a gets nothing.
    ASSERT_EQ(a.dp->Send(a.id, DPID_ALLPLAYERS, 0, "kick", 4), DP_OK);
    for (Peer* p : {&b, &c}) {
        Peer::Received r = p->receiveWithin(2000);
        ASSERT_EQ(r.code, DP_OK);
        EXPECT_EQ(r.from, a.id);
        EXPECT_EQ(r.text(), "kick");
    }
    // Checked after b and c have received theirs, so a copy sent back to a would have had time to
    // arrive.
    EXPECT_EQ(a.receive().code, DPERR_NOMESSAGES);

    // Guaranteed, in order, 200 of them, from a joiner.
    for (int i = 0; i < 200; ++i) {
        std::string text = "g" + std::to_string(i);
        ASSERT_EQ(c.dp->Send(c.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, text.data(), uint32_t(text.size())), DP_OK);
    }
    // Message i must read "g" followed by i, so a lost, doubled or swapped message shows at the
    // first index where the count is off. The assertion stops there instead of waiting out the
    // rest.
    for (Peer* p : {&a, &b}) {
        for (int i = 0; i < 200; ++i) {
            Peer::Received r = p->receiveWithin(2000);
            ASSERT_EQ(r.code, DP_OK);
            EXPECT_EQ(r.from, c.id);
            ASSERT_EQ(r.text(), "g" + std::to_string(i));
        }
    }

    // A large unreliable message (fragmented) and one to a single player.
    std::vector<uint8_t> big(20000, 0x5A);
    ASSERT_EQ(b.dp->Send(b.id, a.id, 0, big.data(), uint32_t(big.size())), DP_OK);
    Peer::Received r = a.receiveWithin(2000);
    ASSERT_EQ(r.code, DP_OK);
    // Comparing all 20,000 bytes shows a missing piece, which a check of the size alone could let
    // through.
    EXPECT_EQ(r.bytes, big);
    // The message named a as its recipient, so c must stay silent. The wait of 200 ms gives a
    // stray copy time to show up.
    EXPECT_EQ(c.receiveWithin(200).code, DPERR_NOMESSAGES);
}

// Follows one 18-byte message through Receive: a failed call leaves it queued and reports its
// size, and a successful call removes it.
TEST_F(Session, ReceiveReportsSizeKeepsMessageAndSignalsEvent) {
    Peer a, b;
    ASSERT_EQ(a.host(app, "Sizes"), DP_OK);
    ASSERT_EQ(a.createPlayer("a"), DP_OK);
    ASSERT_EQ(b.join(app), DP_OK);
    ASSERT_EQ(b.createPlayer("b"), DP_OK);
    ASSERT_EQ(a.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 2000).code, DP_OK);
    EXPECT_EQ(a.receive().code, DPERR_NOMESSAGES);
    // The join announcement may have set the event already. Without this reset the wait below
    // could succeed at once and prove nothing about the new message.
    a.event.reset();

    ASSERT_EQ(b.dp->Send(b.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, "eighteen-byte-msg!", 18), DP_OK);
    EXPECT_TRUE(a.event.waitFor(2000)); // the event is set when the message arrives
    DPID from = 0, to = 0;
    uint32_t size = 0;
    EXPECT_EQ(a.dp->Receive(&from, &to, DPRECEIVE_ALL, nullptr, &size), DPERR_BUFFERTOOSMALL);
    EXPECT_EQ(size, 18u);
    uint8_t small[10];
    // size is both input and output: capacity on the way in, message length on the way out. It has
    // to be set again before each call, and here it goes in as 10 and comes back as 18.
    size = sizeof small;
    EXPECT_EQ(a.dp->Receive(&from, &to, DPRECEIVE_ALL, small, &size), DPERR_BUFFERTOOSMALL);
    EXPECT_EQ(size, 18u);
    // An odd-aligned buffer is fine too.
    std::vector<uint8_t> buffer(19);
    // Starting one byte into a 19-byte buffer leaves exactly 18 bytes, so this also checks that a
    // message that just fits is accepted.
    size = 18;
    ASSERT_EQ(a.dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data() + 1, &size), DP_OK);
    EXPECT_EQ(size, 18u);
    EXPECT_EQ(std::string(buffer.begin() + 1, buffer.end()), "eighteen-byte-msg!");
    EXPECT_EQ(from, b.id);
    // The message was sent to DPID_ALLPLAYERS, yet it arrives addressed to the player who receives
    // it.
    EXPECT_EQ(to, a.id);
    // The queue is empty after the successful read. The next line shows that a missing size
    // pointer is reported as a bad parameter even then, ahead of the empty queue.
    EXPECT_EQ(a.dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size), DPERR_NOMESSAGES);
    EXPECT_EQ(a.dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), nullptr), DPERR_INVALIDPARAMS);
}

// What the game port takes off the wire is counted where it arrives: a
// message's datagram and its bytes, headers and all, on the receiving side.
TEST_F(Session, TheWireCountsWhatArrivesAtTheReceiver) {
    Peer a, b;
    EXPECT_EQ(wireReceived(a.dp).datagrams, 0u); // no session yet
    ASSERT_EQ(a.host(app, "Counted"), DP_OK);
    ASSERT_EQ(a.createPlayer("a"), DP_OK);
    ASSERT_EQ(b.join(app), DP_OK);
    ASSERT_EQ(b.createPlayer("b"), DP_OK);
    ASSERT_EQ(a.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 2000).code, DP_OK);
    // The handshake has been counted by now, so the checks below use the difference from this
    // snapshot and not the totals.
    const WireTraffic before = wireReceived(a.dp);
    EXPECT_GT(before.datagrams, 0u); // the join's own handshake
    EXPECT_GT(before.bytes, before.datagrams);
    const std::vector<uint8_t> message(900, 7);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(b.dp->Send(b.id, DPID_ALLPLAYERS, 0, message.data(), uint32_t(message.size())), DP_OK);
    int arrived = 0;
    // Tries for at most 50 times 100 ms, 5 seconds. Only messages of 900 bytes are counted, so a
    // system message in between takes up a try but is not mistaken for one of the three.
    for (int tries = 0; tries < 50 && arrived < 3; ++tries)
        if (a.receiveWithin(100).bytes.size() == message.size()) ++arrived;
    ASSERT_EQ(arrived, 3);
    const WireTraffic after = wireReceived(a.dp);
    // Each 900-byte message is a datagram of its own (two would not fit one).
    EXPECT_GE(uint32_t(after.datagrams - before.datagrams), 3u);
    // Three messages of 900 bytes make 2,700 bytes of payload, and headers can only add to that.
    // The cast takes the difference modulo 2 to the 32nd, which stays right if a 32-bit counter
    // wraps between the snapshots.
    EXPECT_GE(uint32_t(after.bytes - before.bytes), 3 * message.size());
    // The sender counts what it received, not what it sent.
    EXPECT_LT(wireReceived(b.dp).bytes, 3 * message.size());
}

// Covers the checks Send makes on the sender's id, on the size and on the recipient. The host is
// alone in its session throughout, so none of the results depend on delivery.
TEST_F(Session, SendChecksSenderAndSize) {
    Peer a;
    ASSERT_EQ(a.host(app, "Checks"), DP_OK);
    EXPECT_EQ(a.dp->Send(1, DPID_ALLPLAYERS, 0, "x", 1), DPERR_INVALIDPLAYER); // no player yet
    ASSERT_EQ(a.createPlayer("a"), DP_OK);
    EXPECT_EQ(a.createPlayer("again"), DPERR_CANTCREATEPLAYER);
    // A sender may only speak as its own player. One past the real id is refused although a player
    // exists on this machine by now.
    EXPECT_EQ(a.dp->Send(a.id + 1, DPID_ALLPLAYERS, 0, "x", 1), DPERR_INVALIDPLAYER);
    // One byte over the limit. The same buffer is used for both sides of the boundary: all of it
    // is refused, and exactly MAX_MESSAGE_SIZE bytes of it are accepted.
    std::vector<uint8_t> huge(MAX_MESSAGE_SIZE + 1);
    EXPECT_EQ(a.dp->Send(a.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, huge.data(), uint32_t(huge.size())),
              DPERR_SENDTOOBIG);
    EXPECT_EQ(a.dp->Send(a.id, DPID_ALLPLAYERS, 0, huge.data(), MAX_MESSAGE_SIZE), DP_OK);
    EXPECT_EQ(a.dp->Send(a.id, 777, 0, "x", 1), DPERR_INVALIDPLAYER);
}

TEST_F(Session, PlayerLimitRefusesOneMore) {
    // Holding the peers by pointer means that growth of the vector moves only the pointers, and
    // each Peer keeps its address.
    std::vector<std::unique_ptr<Peer>> peers;
    peers.emplace_back(new Peer);
    ASSERT_EQ(peers[0]->host(app, "Full", 0), DP_OK); // 0 asks for the default limit, 10
    ASSERT_EQ(peers[0]->createPlayer("p0"), DP_OK);
    // With the host's p0 this makes ten players, exactly the default limit. Each joiner creates
    // its player before the next one joins.
    for (int i = 1; i < 10; ++i) {
        peers.emplace_back(new Peer);
        ASSERT_EQ(peers[i]->join(app), DP_OK) << "joiner " << i;
        ASSERT_EQ(peers[i]->createPlayer(("p" + std::to_string(i)).c_str()), DP_OK);
    }
    Peer extra;
    // A full session is not offered as available, but one heard of before it
    // filled up can still be tried: the host refuses with a clear code.
    Peer::Found listed;
    // Asks for every session, full ones included, for up to 40 rounds of 100 ms. The pause comes
    // first because an asynchronous call does not wait for answers and returns what is known so
    // far.
    for (int i = 0; i < 40 && listed.sessions.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        listed = extra.enumerate(app, DPENUMSESSIONS_ALL | DPENUMSESSIONS_ASYNC);
    }
    // Made after the session has been heard of, so the empty result means that the full session
    // was left out, and not that no answer had come yet.
    Peer::Found all = extra.enumerate(app);
    ASSERT_EQ(listed.sessions.size(), 1u);
    EXPECT_EQ(listed.sessions[0].currentPlayers, 10u);
    EXPECT_TRUE(all.sessions.empty());
    DPSESSIONDESC2 desc;
    // A join needs only the instance id from the listing; the other fields keep their defaults.
    desc.guidInstance = listed.sessions[0].guidInstance;
    EXPECT_EQ(extra.dp->Open(&desc, DPOPEN_JOIN), DPERR_SESSIONFULL);

    // Everyone sees everyone.
    uint32_t size = 0;
    // Getting DPERR_BUFFERTOOSMALL and not DPERR_INVALIDPLAYER shows that the last joiner knows
    // the first one, though neither is the host.
    EXPECT_EQ(peers[9]->dp->GetPlayerName(peers[1]->id, nullptr, &size), DPERR_BUFFERTOOSMALL);
    ASSERT_EQ(peers[5]->dp->Send(peers[5]->id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, "hi", 2), DP_OK);
    for (int i = 0; i < 10; ++i) {
        if (i == 5) continue;
        Peer::Received r;
        // The earlier joins left announcements in these queues. They are skipped until a message
        // from a player turns up or a wait runs out.
        do r = peers[i]->receiveWithin(2000);
        while (r.code == DP_OK && r.from == DPID_SYSMSG);
        ASSERT_EQ(r.code, DP_OK) << i;
        EXPECT_EQ(r.from, peers[5]->id);
    }
}

// Tries both ways of leaving, destroying the player and closing the session, and expects the same
// message from each, with the name and id still readable.
TEST_F(Session, LeavingGivesDestroyWithNameWithinASecond) {
    Peer a, b, c;
    ASSERT_EQ(a.host(app, "Leave"), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    ASSERT_EQ(b.join(app), DP_OK);
    ASSERT_EQ(b.createPlayer("bob"), DP_OK);
    ASSERT_EQ(c.join(app), DP_OK);
    ASSERT_EQ(c.createPlayer("carol"), DP_OK);
    ASSERT_EQ(a.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 2000).code, DP_OK);

    DPID bob = b.id;
    ASSERT_EQ(b.dp->DestroyPlayer(bob), DP_OK);
    // The player is gone at once on its own machine, so the second call finds no such id.
    EXPECT_EQ(b.dp->DestroyPlayer(bob), DPERR_INVALIDPLAYER);
    for (Peer* p : {&a, &c}) {
        Peer::Received left = p->systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 1000);
        ASSERT_EQ(left.code, DP_OK);
        EXPECT_EQ(nameIn(left), "bob");
        EXPECT_EQ(idIn(left), bob);
    }
    DPID carol = c.id;
    ASSERT_EQ(c.dp->Close(), DP_OK);
    Peer::Received left = a.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 1000);
    ASSERT_EQ(left.code, DP_OK);
    EXPECT_EQ(nameIn(left), "carol");
    EXPECT_EQ(idIn(left), carol);
    uint32_t size = 0;
    // After the announcement the player is also out of the name table, so the message is the last
    // place to read who left.
    EXPECT_EQ(a.dp->GetPlayerName(carol, nullptr, &size), DPERR_INVALIDPLAYER);
}

// Three machines join in a known order, so b is the oldest once a leaves and must become host,
// while c must not.
TEST_F(Session, HostLeavingMigratesToOldestRemainingMachine) {
    Peer a, b, c;
    ASSERT_EQ(a.host(app, "Migrate"), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    ASSERT_EQ(b.join(app), DP_OK);
    ASSERT_EQ(b.createPlayer("bob"), DP_OK);
    ASSERT_EQ(c.join(app), DP_OK);
    ASSERT_EQ(c.createPlayer("carol"), DP_OK);
    ASSERT_EQ(b.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 2000).code, DP_OK);
    // Empties c's queue so that the first message after the host closes can be checked for its
    // exact type.
    while (c.receive().code == DP_OK) {}

    ASSERT_EQ(a.dp->Close(), DP_OK);
    Peer::Received left = b.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 1000);
    EXPECT_EQ(nameIn(left), "alice");
    EXPECT_EQ(b.systemMessageWithin(DPSYS_HOST, 1000).code, DP_OK);
    // carol is told alice left and never becomes host.
    Peer::Received seen = c.receiveWithin(1000);
    ASSERT_EQ(seen.code, DP_OK);
    EXPECT_EQ(seen.type(), DPSYS_DESTROYPLAYERORGROUP);
    EXPECT_EQ(c.systemMessageWithin(DPSYS_HOST, 500).code, DPERR_NOMESSAGES);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(b.dp->GetSessionDesc(&desc), DP_OK);
    // user[0] reads 1 on the machine that is host and 0 on the others, so after the migration it
    // must have changed on b and stayed as it was on c.
    EXPECT_EQ(desc.user[0], 1u);
    ASSERT_EQ(c.dp->GetSessionDesc(&desc), DP_OK);
    EXPECT_EQ(desc.user[0], 0u);

    // The new host answers discovery and admits a new player, whom both see.
    Peer d;
    // a is closed by now, so this join succeeds only if b has taken over answering and admitting.
    ASSERT_EQ(d.join(app), DP_OK);
    ASSERT_EQ(d.createPlayer("dave"), DP_OK);
    EXPECT_GT(d.id, c.id); // ids are never reused
    for (Peer* p : {&b, &c}) {
        Peer::Received joined = p->systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 2000);
        EXPECT_EQ(nameIn(joined), "dave");
    }
    ASSERT_EQ(d.dp->Send(d.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, "yo", 2), DP_OK);
    EXPECT_EQ(c.receiveWithin(2000).from, d.id);
}

TEST_F(Session, WithoutMigrationNobodyTakesOver) {
    Peer a, b;
    // These explicit flags replace the ones host uses when none are given, under which the
    // previous test saw a migration. Only keep-alive is asked for here.
    ASSERT_EQ(a.host(app, "Fixed", 10, DPSESSION_KEEPALIVE), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    ASSERT_EQ(b.join(app), DP_OK);
    ASSERT_EQ(b.createPlayer("bob"), DP_OK);
    ASSERT_EQ(a.dp->Close(), DP_OK);
    EXPECT_EQ(b.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 1000).code, DP_OK);
    // bob is told that alice left, but no host message may follow. The 300 ms of silence is the
    // evidence.
    EXPECT_EQ(b.systemMessageWithin(DPSYS_HOST, 300).code, DPERR_NOMESSAGES);
}

TEST_F(Session, SeveralSessionsOnOneMachineAreListedAndClosedOnesDropOut) {
    Peer a, b, watcher, other;
    ASSERT_EQ(a.host(app, "First"), DP_OK);
    ASSERT_EQ(b.host(app, "Second"), DP_OK);
    Peer::Found found = watcher.waitForSessions(app, 2);
    ASSERT_EQ(found.sessions.size(), 2u);
    // Both sessions share the application id and the machine, so only the instance id tells them
    // apart.
    EXPECT_NE(found.sessions[0].guidInstance, found.sessions[1].guidInstance);
    // Another application's sessions are not listed.
    GUID otherApp = GUID::random();
    // The result of this first call is dropped on purpose: it sends the question out. After 300 ms
    // the two running sessions would have answered, so the empty list that follows comes from the
    // filter.
    other.enumerate(otherApp);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(other.enumerate(otherApp).sessions.empty());

    ASSERT_EQ(b.dp->Close(), DP_OK);
    bool dropped = false;
    // A closed session may stay listed for a while, so the list is polled for about 5 seconds
    // instead of being checked once.
    for (int i = 0; i < 50 && !dropped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        found = watcher.enumerate(app);
        dropped = found.sessions.size() == 1;
    }
    ASSERT_TRUE(dropped);
    // Shows that it was the closed session that went and that the open one stayed.
    EXPECT_EQ(found.names[0], "First");
}

TEST_F(Session, TheHostsOwnValueReachesEveryListingAndOnlyTheHostSetsIt) {
    Peer a, b, watcher;
    ASSERT_EQ(a.host(app, "Valued"), DP_OK);
    ASSERT_EQ(a.createPlayer("a"), DP_OK);
    ASSERT_EQ(b.join(app), DP_OK);
    DPSESSIONDESC2 desc;
    desc.user[3] = 0x10001;
    desc.user[0] = 7; // only user[3] is taken
    // b is in the session but is not its host, which gives DPERR_ACCESSDENIED. The object at the
    // end of the test is in no session at all and gets DPERR_NOCONNECTION.
    EXPECT_EQ(b.dp->SetSessionDesc(&desc, 0), DPERR_ACCESSDENIED);
    ASSERT_EQ(a.dp->SetSessionDesc(&desc, 0), DP_OK);
    DPSESSIONDESC2 own;
    ASSERT_EQ(a.dp->GetSessionDesc(&own), DP_OK);
    EXPECT_EQ(own.user[3], 0x10001u);
    // Still 1, the mark of the host, and not the 7 passed in.
    EXPECT_EQ(own.user[0], 1u);
    bool heard = false;
    // An early answer may still carry the value from before the change, so one listing is not
    // enough. The loop asks again until the new value shows, at most 50 times.
    for (int i = 0; i < 50 && !heard; ++i) {
        Peer::Found found = watcher.waitForSessions(app, 1);
        heard = !found.sessions.empty() && found.sessions[0].user[3] == 0x10001u;
        if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(heard);
    Peer outside;
    EXPECT_EQ(outside.dp->SetSessionDesc(&desc, 0), DPERR_NOCONNECTION);
}

TEST_F(Session, SynchronousEnumerationWaitsForAnswers) {
    Peer a, watcher;
    ASSERT_EQ(a.host(app, "Sync"), DP_OK);
    // One call with no retry around it has to be enough, because without the asynchronous flag the
    // enumeration itself waits for the answers.
    Peer::Found found = watcher.enumerate(app, DPENUMSESSIONS_AVAILABLE);
    ASSERT_EQ(found.sessions.size(), 1u);
    EXPECT_TRUE(found.timedOut);
}

TEST_F(Session, JoinByAddressReachesTheSessionOnThatPort) {
    Peer a, b;
    ASSERT_EQ(a.host(app, "Direct"), DP_OK);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(a.dp->GetSessionDesc(&desc), DP_OK);
    // user[1] holds the session's game port, so this address leads straight to the session, and b
    // never has to enumerate.
    std::string address = "127.0.0.1:" + std::to_string(desc.user[1]);
    ASSERT_EQ(joinSessionAt(b.dp, address.c_str(), app, 3000), DP_OK);
    Peer c;
    // No session listens on port 1. The call has to give up within its time limit and report that
    // no session was found.
    EXPECT_EQ(joinSessionAt(c.dp, "127.0.0.1:1", app, 500), DPERR_NOSESSIONS);
}

TEST(NamedPeers, AreAtMostThirtyTwoInAllWhetherTheyResolveOrNot) {
    std::string many;
    // Builds "dead-0.invalid,dead-1.invalid," and so on. The .invalid domain is reserved and never
    // resolves, so these names stand for hosts that cannot be found.
    for (int i = 0; i < 10000; ++i) many += (i ? "," : "") + std::string("dead-") + std::to_string(i) + ".invalid";
    std::vector<std::string> first32;
    for (int i = 0; i < 32; ++i) first32.push_back("dead-" + std::to_string(i) + ".invalid");
    std::vector<std::string> providerThen31 = {"host.example:5"};
    // The provider's address takes one of the 32 places, which leaves 31 for the list: dead-0 to
    // dead-30.
    providerThen31.insert(providerThen31.end(), first32.begin(), first32.end() - 1);
    struct Case {
        const char* what;
        const char* provider;
        // Null is kept apart from an empty string because the loop below removes the variable for
        // null and would set it for anything else.
        const char* peers; // null: unset
        std::vector<std::string> names;
    } cases[] = {
        {"none", "", nullptr, {}},
        {"trimmed, empty items skipped", "", " a, b:7 ,,\tc\t,", {"a", "b:7", "c"}},
        {"the provider's address first", "host.example:5", "a", {"host.example:5", "a"}},
        {"ten thousand names", "", many.c_str(), first32},
        {"the provider's address counts too", "host.example:5", many.c_str(), providerThen31},
    };
    for (const Case& c : cases) {
        if (c.peers) setenv("KICKMERE_PEERS", c.peers, 1);
        else unsetenv("KICKMERE_PEERS");
        EXPECT_EQ(namedPeers(c.provider), c.names) << c.what;
    }
    // The environment belongs to the whole process, so the variable is removed again to keep these
    // names out of later tests.
    unsetenv("KICKMERE_PEERS");
}

// A resolver that never answers until the test lets it, and notes each name
// it is asked for and whether it was asked on the test's own thread.
struct StuckResolver {
    // All state is static because resolve is installed as a plain function, with no object to
    // carry it. The mutex guards what the lookup thread and the test share while lookups run.
    static std::mutex mutex;
    static std::condition_variable changed;
    static bool released;
    static std::vector<std::string> asked;
    static bool askedOnCaller;
    static std::thread::id caller;

    // Notes the name, then blocks until release. It always reports failure and leaves the output
    // address untouched, so every name counts as unresolved.
    static bool resolve(const std::string& host, uint32_t*) {
        std::unique_lock<std::mutex> lock(mutex);
        asked.push_back(host);
        // On the test's own thread it must not wait: release is called from that same thread, so
        // waiting here would hang the test instead of failing it.
        if (std::this_thread::get_id() == caller) {
            askedOnCaller = true;
            return false;
        }
        changed.notify_all();
        // Waiting gives up the mutex, so the test can look at asked meanwhile. Once released is
        // true the condition holds at the start, and later names pass straight through.
        changed.wait(lock, [] { return released; });
        return false;
    }
    static size_t askedSoFar() {
        std::lock_guard<std::mutex> lock(mutex);
        return asked.size();
    }
    // Waits (at most 5 s) until count names were asked for.
    static bool waitForAsked(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        // Checks the count before sleeping, so names noted earlier are not missed. Returns false
        // when the 5 seconds run out.
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return asked.size() >= count; });
    }
    static void release() {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so a resolver that has just found it false cannot miss the
        // notification before it goes to sleep.
        released = true;
        changed.notify_all();
    }
};
std::mutex StuckResolver::mutex;
std::condition_variable StuckResolver::changed;
// Nothing sets this back, nor clears asked. Another test that uses the resolver in the same
// process would have to reset both first.
bool StuckResolver::released = false;
std::vector<std::string> StuckResolver::asked;
bool StuckResolver::askedOnCaller = false;
std::thread::id StuckResolver::caller;

// The configuration window refreshes its list each second on its own thread:
// a resolver that hangs must not hang it, and 10,000 names that never
// resolve are not all asked for again each time.
TEST_F(Session, NamedPeersAreLookedUpOnceAndNeverOnTheEnumeratingThread) {
    std::string many;
    for (int i = 0; i < 10000; ++i) many += (i ? "," : "") + std::string("dead-") + std::to_string(i) + ".invalid";
    setenv("KICKMERE_PEERS", many.c_str(), 1);
    // Has to be set before the resolver is installed, since resolve compares its own thread with
    // this value.
    StuckResolver::caller = std::this_thread::get_id();
    peerResolver = StuckResolver::resolve;
    {
        // Lives in a block of its own so that it is destroyed before the real resolver is put back
        // and the results are read.
        Peer watcher;
        // Refreshes as the window makes them, while the resolver hangs on the first name.
        for (int i = 0; i < 5; ++i) watcher.enumerate(app);
        ASSERT_TRUE(StuckResolver::waitForAsked(1));
        // Five refreshes have led to one lookup: names are asked for one after the other, and a
        // refresh does not start a second round while the first one hangs.
        EXPECT_EQ(StuckResolver::askedSoFar(), 1u);
        StuckResolver::release();
        // Once released, each lookup fails at once and the next begins, so the count climbs to the
        // limit of 32.
        ASSERT_TRUE(StuckResolver::waitForAsked(32));
        // By now all 32 names have been asked for. If a refresh repeated failed names, they would
        // appear in asked as extra entries.
        for (int i = 0; i < 5; ++i) watcher.enumerate(app);
        // Time for a second lookup to show itself, if a refresh started one.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    peerResolver = resolveHost;
    unsetenv("KICKMERE_PEERS");
    EXPECT_FALSE(StuckResolver::askedOnCaller);
    std::vector<std::string> first32;
    for (int i = 0; i < 32; ++i) first32.push_back("dead-" + std::to_string(i) + ".invalid");
    std::lock_guard<std::mutex> lock(StuckResolver::mutex);
    // Comparing the whole list checks three things at once: only the first 32 names, in order,
    // each asked for once.
    EXPECT_EQ(StuckResolver::asked, first32);
}

// With broadcasts going to a port where no session listens, a session is
// still found at the address KICKMERE_PEERS names: its game port.
TEST_F(Session, ANamedPeerIsAskedDirectly) {
    Peer a;
    ASSERT_EQ(a.host(app, "Named"), DP_OK);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(a.dp->GetSessionDesc(&desc), DP_OK);
    // Copied into a string, because the pointer from getenv may not survive the setenv below.
    const std::string ownPort = getenv("KICKMERE_DISCOVERY_PORT");
    // The session was hosted before this change and stays on the old port, so questions sent to
    // the next port number do not reach it.
    setenv("KICKMERE_DISCOVERY_PORT", std::to_string(std::stoi(ownPort) + 1).c_str(), 1);
    {
        Peer unnamed;
        // The control case: with no peer named, the moved port finds nothing. What is found
        // further down must therefore come from the named address.
        EXPECT_TRUE(unnamed.enumerate(app, DPENUMSESSIONS_AVAILABLE).sessions.empty());
    }
    setenv("KICKMERE_PEERS", ("127.0.0.1:" + std::to_string(desc.user[1])).c_str(), 1);
    Peer named;
    Peer::Found found = named.waitForSessions(app, 1);
    // Both variables are restored before the assertion, because a failing ASSERT leaves the test
    // at once and would hand the changed environment to later tests.
    setenv("KICKMERE_DISCOVERY_PORT", ownPort.c_str(), 1);
    unsetenv("KICKMERE_PEERS");
    ASSERT_EQ(found.names, std::vector<std::string>{"Named"});
}

// A connect that does not carry the session's token never gets a peer slot.
TEST_F(Session, ForgedConnectsAreDroppedAndDoNotFillSlots) {
    Peer a;
    // A limit of two players makes the twenty connects below far more than the session could hold,
    // so they would shut out the real joiner if they took up room.
    ASSERT_EQ(a.host(app, "Guarded", 2), DP_OK);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(a.dp->GetSessionDesc(&desc), DP_OK);

    ENetHost* forger = enet_host_create(nullptr, 32, 3, 0, 0);
    ASSERT_NE(forger, nullptr);
    ENetAddress target;
    enet_address_set_host(&target, "127.0.0.1");
    target.port = uint16_t(desc.user[1]);
    // The last argument is the connect data, where a real joiner carries the token. Here it is
    // simply 0 to 19. ENet only queues these; they go out once the host is serviced below.
    for (int i = 0; i < 20; ++i) enet_host_connect(forger, &target, 3, uint32_t(i));
    // Raw garbage on the game port as well.
    ENetBuffer junk;
    uint8_t noise[64];
    // A fixed pattern, so that each run sends the same bytes. The cast keeps the low 8 bits: index
    // 7 gives 259, stored as 3.
    for (size_t i = 0; i < sizeof noise; ++i) noise[i] = uint8_t(i * 37);
    junk.data = noise;
    junk.dataLength = sizeof noise;
    enet_socket_send(forger->socket, &target, &junk, 1);
    int connected = 0;
    ENetEvent event;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    // Servicing sends the connects, repeats them and reads the replies, so the loop drives the
    // attempts as well as watching for success over the 800 ms.
    while (std::chrono::steady_clock::now() < until)
        if (enet_host_service(forger, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) ++connected;
    EXPECT_EQ(connected, 0);
    enet_host_destroy(forger);

    Peer b;
    // The real proof: a joiner that has the token still gets in after all the forged attempts.
    EXPECT_EQ(b.join(app), DP_OK);
}

// The connect filter reads datagrams as ENet writes them: a real connect
// caught off the wire, then the same bytes changed the ways a forger would.
TEST(ConnectFilter, ReadsEnetsOwnConnectAndRejectsEverythingElseFromNoPeer) {
    // Called directly because this test creates no session object, and ENet must be initialised
    // before a host is made.
    ASSERT_EQ(enet_initialize(), 0);
    int catcher = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(catcher, 0);
    // Port 0 lets the system pick a free one; getsockname below writes the chosen port back into
    // the same struct.
    sockaddr_in at = socketAddress(htonl(INADDR_LOOPBACK), 0);
    ASSERT_EQ(bind(catcher, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    getsockname(catcher, reinterpret_cast<sockaddr*>(&at), &length);
    // Limits recv to 2 seconds, so a datagram that never comes fails the test instead of hanging
    // it.
    timeval wait{2, 0};
    setsockopt(catcher, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    const uint32_t token = 0x5EC12E7u;
    ENetHost* sender = enet_host_create(nullptr, 1, 3, 0, 0);
    ASSERT_NE(sender, nullptr);
    ENetAddress target;
    target.host = at.sin_addr.s_addr;
    // ENet keeps the host in network byte order but the port in the machine's own order, so only
    // the port is converted.
    target.port = ntohs(at.sin_port);
    ASSERT_NE(enet_host_connect(sender, &target, 3, token), nullptr);
    // Sends the queued connect at once. The catcher is a plain socket that never answers, so the
    // datagram holds the connect command alone.
    enet_host_flush(sender);
    uint8_t datagram[1500];
    ssize_t n = recv(catcher, datagram, sizeof datagram, 0);
    enet_host_destroy(sender);
    close(catcher);
    ASSERT_GT(n, 0);
    std::vector<uint8_t> connect(datagram, datagram + n);

    // Works on a copy, so each case differs from the caught datagram in one byte and the cases do
    // not affect each other.
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = connect;
        bytes[at] = value;
        return bytes;
    };
    std::vector<uint8_t> withoutSentTime = connect;
    // The flags sit in the top bits of a 16-bit field sent high byte first. Shifted down by 8, the
    // sent-time flag 0x8000 becomes 0x80 in byte 0.
    withoutSentTime[0] &= uint8_t(~(ENET_PROTOCOL_HEADER_FLAG_SENT_TIME >> 8));
    // Bytes 2 and 3 hold the sent time, which is present only when its flag is set. Flag and bytes
    // must go together, or the command would be read from the wrong place.
    withoutSentTime.erase(withoutSentTime.begin() + 2, withoutSentTime.begin() + 4);
    // The command starts right after the header, whose peer field and sent time take 2 bytes each,
    // so at byte 4.
    const size_t command = sizeof(ENetProtocolHeader);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool forged;
    } cases[] = {
        {"ENet's own connect with the token", connect, false},
        {"the same without the sent time", withoutSentTime, false},
        {"another token", changed(command + offsetof(ENetProtocolConnect, data) + 3, uint8_t(token + 1)), true},
        {"a ping from no peer", changed(command, ENET_PROTOCOL_COMMAND_PING | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE), true},
        {"compressed", changed(0, uint8_t(connect[0] | ENET_PROTOCOL_HEADER_FLAG_COMPRESSED >> 8)), true},
        {"cut short", std::vector<uint8_t>(connect.begin(), connect.begin() + command + 8), true},
        {"one byte", {0xFF}, true},
        {"for connected peer 3", {0x80, 0x03, 0, 0, 1, 2, 3}, false},
    };
    // forged is expected only for datagrams that come from no peer. The last case names peer 3, so
    // the filter lets it pass to ENet without judging it. A single byte cannot hold the peer field
    // and is rejected.
    for (const Case& c : cases) EXPECT_EQ(isForgedConnect(c.bytes.data(), c.bytes.size(), token), c.forged) << c.what;
}

int ENET_CALLBACK reopenBeforeEnetReads(ENetHost* h, ENetEvent*) {
    reopenUnsequencedWindow(h, h->receivedData, h->receivedDataLength);
    // Zero tells ENet to go on and read the datagram itself; the hook only prepares the window
    // first.
    return 0;
}

// Two ENet hosts on loopback, the receiver's datagrams passing the window check
// first, as the session's own host does.
struct EnetPair {
    ENetHost* receiver = nullptr;
    ENetHost* sender = nullptr;
    // Belongs to the sender host and is freed with it, so it is not destroyed separately.
    ENetPeer* toReceiver = nullptr;

    // Both hosts run on the calling thread, so neither can wait for the other. The loop services
    // them in turn until each has reported the connection, and gives up after 400 turns.
    bool connect() {
        if (enet_initialize() != 0) return false;
        ENetAddress at;
        at.host = htonl(INADDR_LOOPBACK);
        at.port = 0;
        receiver = enet_host_create(&at, 1, 2, 0, 0);
        sender = enet_host_create(nullptr, 1, 2, 0, 0);
        if (!receiver || !sender) return false;
        // Installed before the first datagram arrives, so the handshake goes through the hook as
        // well.
        receiver->intercept = reopenBeforeEnetReads;
        // The receiver was bound to port 0, so the port actually given is read back from the host
        // and the struct reused as the target.
        at.port = receiver->address.port;
        toReceiver = enet_host_connect(sender, &at, 2, 0);
        bool senderUp = false, receiverUp = false;
        ENetEvent event;
        for (int turn = 0; turn < 400 && !(senderUp && receiverUp); ++turn) {
            while (enet_host_service(sender, &event, 1) > 0) senderUp |= event.type == ENET_EVENT_TYPE_CONNECT;
            while (enet_host_service(receiver, &event, 1) > 0) receiverUp |= event.type == ENET_EVENT_TYPE_CONNECT;
        }
        return senderUp && receiverUp;
    }

    // One unsequenced packet after the sender's group count skipped ahead,
    // as it does for packets lost on the way; true when it arrives.
    bool arrivesAfterSkipping(uint16_t skipped, uint8_t mark) {
        // The counter has 16 bits and the cast keeps the wrap: from 65000, skipping 1000 gives
        // 464.
        toReceiver->outgoingUnsequencedGroup = uint16_t(toReceiver->outgoingUnsequencedGroup + skipped);
        ENetPacket* packet = enet_packet_create(&mark, 1, ENET_PACKET_FLAG_UNSEQUENCED);
        // Unsequenced packets are not sent again, so there is one chance to arrive, and a packet
        // turned away by the window is lost for good.
        if (enet_peer_send(toReceiver, 1, packet) != 0) return false;
        enet_host_flush(sender);
        ENetEvent event;
        for (int turn = 0; turn < 500; ++turn) {
            while (enet_host_service(receiver, &event, 1) > 0) {
                if (event.type != ENET_EVENT_TYPE_RECEIVE) continue;
                // Compared before the packet is destroyed. A received packet belongs to the
                // caller, so each one is freed whether it matches or not.
                const bool ours = event.packet->dataLength == 1 && event.packet->data[0] == mark;
                enet_packet_destroy(event.packet);
                if (ours) return true;
            }
        }
        return false;
    }

    ~EnetPair() {
        // connect can return early with one host or none created, so each pointer is checked.
        if (sender) enet_host_destroy(sender);
        if (receiver) enet_host_destroy(receiver);
    }
};

// At 20,000 packets a second, a link that fails for a couple of seconds skips
// half of ENet's group numbers or more: the packets after it still arrive.
TEST(UnsequencedWindow, PacketsAfterAGapOfAnySizeArrive) {
    EnetPair pair;
    ASSERT_TRUE(pair.connect());
    // The gaps add up on one connection. 32767 and 32768 lie on either side of half the 16-bit
    // range. Skipping 65534 and then counting the packet itself moves on by 65535, which looks
    // like one number back.
    const uint16_t gaps[] = {0, 1000, 32767, 32768, 40000, 65000, 65534, 5};
    uint8_t mark = 1;
    // Each packet carries its own mark, so a late arrival from an earlier round cannot pass for
    // the current one.
    for (uint16_t gap : gaps) EXPECT_TRUE(pair.arrivesAfterSkipping(gap, mark++)) << gap << " skipped";
}

// Even with the token (anyone who asks discovery gets it), a connection that
// has not joined cannot deliver data or claim a player.
TEST_F(Session, StrangersWithTheTokenCannotSpeakForAnyone) {
    // The stranger gets past the connect filter with a valid token, so what is tested is the next
    // barrier: a connection that never joined has no voice.
    Peer a;
    ASSERT_EQ(a.host(app, "Guarded"), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(a.dp->GetSessionDesc(&desc), DP_OK);

    // Ask discovery for the token, as any machine on the network could.
    ENetHost* stranger = enet_host_create(nullptr, 2, 3, 0, 0);
    ASSERT_NE(stranger, nullptr);
    ENetAddress target;
    enet_address_set_host(&target, "127.0.0.1");
    target.port = uint16_t(desc.user[1]);
    wire::Query query;
    std::vector<uint8_t> q = wire::encodeQuery(query);
    // ENetBuffer holds only a pointer, so the encoded bytes must stay alive in q until the send.
    ENetBuffer out{q.data(), q.size()};
    // Sent on the raw socket before any connection exists, which shows that the game port answers
    // discovery questions too.
    ASSERT_GT(enet_socket_send(stranger->socket, &target, &out, 1), 0);
    uint8_t answer[512];
    ENetBuffer in{answer, sizeof answer};
    ENetAddress from;
    wire::Reply reply;
    bool answered = false;
    for (int i = 0; i < 100 && !answered; ++i) {
        enet_socket_set_option(stranger->socket, ENET_SOCKOPT_NONBLOCK, 1);
        int n = enet_socket_receive(stranger->socket, &from, &in, 1);
        // n is tested first because a failed receive is negative and would turn into a huge length
        // in the cast.
        answered = n > 0 && wire::decodeReply(answer, size_t(n), &reply);
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(answered);

    ENetPeer* peer = enet_host_connect(stranger, &target, 3, reply.token);
    ENetEvent event;
    bool connected = false;
    for (int i = 0; i < 100 && !connected; ++i)
        connected = enet_host_service(stranger, &event, 10) > 0 && event.type == ENET_EVENT_TYPE_CONNECT;
    ASSERT_TRUE(connected);
    // Three attempts follow: a control message that claims a new player on channel 0, then a
    // message shaped like a system message, unreliable on channel 1 and reliable on channel 2.
    wire::Control claim;
    claim.kind = wire::PLAYER_CREATED;
    claim.name = "mallory";
    std::vector<uint8_t> c = wire::encodeControl(claim);
    enet_peer_send(peer, 0, enet_packet_create(c.data(), c.size(), ENET_PACKET_FLAG_RELIABLE));
    uint32_t fakeSystem = DPSYS_HOST;
    enet_peer_send(peer, 1, enet_packet_create(&fakeSystem, 4, 0));
    enet_peer_send(peer, 2, enet_packet_create(&fakeSystem, 4, ENET_PACKET_FLAG_RELIABLE));
    // ENet sends the queued packets only while it is serviced. The 30 rounds of up to 10 ms also
    // let the reliable ones be repeated.
    for (int i = 0; i < 30; ++i) enet_host_service(stranger, &event, 10);
    // Neither an announcement of mallory nor the false host message may reach the queue.
    EXPECT_EQ(a.receiveWithin(300).code, DPERR_NOMESSAGES);
    enet_host_destroy(stranger);
}

TEST_F(Session, OperationsOutsideASessionFailCleanly) {
    Peer a;
    DPID id = 0;
    EXPECT_EQ(a.dp->CreatePlayer(&id, nullptr, nullptr, nullptr, 0, 0), DPERR_NOCONNECTION);
    EXPECT_EQ(a.dp->Send(1, 0, 0, "x", 1), DPERR_NOCONNECTION);
    // Receive differs from the calls above: with no session it reports an empty queue and not a
    // missing connection.
    EXPECT_EQ(a.receive().code, DPERR_NOMESSAGES);
    DPSESSIONDESC2 desc;
    desc.guidInstance = GUID::random();
    // The instance id is random, so no session can match it. The next line passes neither create
    // nor join and fails on the flags instead.
    EXPECT_EQ(a.dp->Open(&desc, DPOPEN_JOIN), DPERR_NOSESSIONS);
    EXPECT_EQ(a.dp->Open(&desc, 0), DPERR_INVALIDFLAGS);
    EXPECT_EQ(a.dp->Close(), DP_OK);
    // A session can be hosted again after a close.
    ASSERT_EQ(a.host(app, "Again"), DP_OK);
    ASSERT_EQ(a.createPlayer(nullptr), DP_OK);
    uint32_t size = 0;
    ASSERT_EQ(a.dp->GetPlayerName(a.id, nullptr, &size), DPERR_BUFFERTOOSMALL);
    std::vector<uint8_t> block(size);
    ASSERT_EQ(a.dp->GetPlayerName(a.id, block.data(), &size), DP_OK);
    EXPECT_EQ(reinterpret_cast<DPNAME*>(block.data())->shortName, nullptr); // no short name
    DirectPlay* again = nullptr;
    ASSERT_EQ(a.dp->QueryInterface(&again), DP_OK);
    EXPECT_EQ(again, a.dp);
    // The interface returned is the same object with one more reference, so releasing it leaves
    // the 1 that the Peer still holds.
    EXPECT_EQ(again->Release(), 1u);
}

} // namespace
} // namespace kickmere

// One member takes all the steps, so each result depends on the last number accepted. Refused
// numbers do not move it.
TEST(UnreliableSequence, OnlyNewerPacketsAreTakenAcrossTheWrap) {
    kickmere::MeshMember member;
    struct Step {
        uint32_t sequence;
        bool taken;
    };
    // From 8 to 0x80000007 is 0x7FFFFFFF ahead, just under half the space, so it is newer. Going
    // back to 8 is then 0x80000001 ahead, over half, and is refused. From 0xFFFFFFFF to 0 is one
    // step ahead across the wrap.
    const Step steps[] = {
        {7, true},          {7, false},          {6, false},     {8, true},
        {0x80000007, true}, {8, false}, // less than half the space ahead is newer
        {0xFFFFFFFF, true}, {0, true},           {0xFFFFFFFE, false}, {1, true},
    };
    for (const Step& s : steps) EXPECT_EQ(member.takeUnreliable(s.sequence), s.taken) << s.sequence;
}

// A receiver that heard nothing for seconds (an outage, a stopped process)
// while the sender went on at 20,000 packets a second takes the next packet.
TEST(UnreliableSequence, PacketsAfterALongGapAreTaken) {
    // At 20,000 a second these gaps last from 2 to 12 seconds. The last three exceed 65,536, so a
    // 16-bit number would have gone all the way round and could not tell how far ahead the packet
    // is.
    for (uint32_t missed : {40000u, 70000u, 100000u, 240000u}) {
        kickmere::MeshMember member;
        ASSERT_TRUE(member.takeUnreliable(5));
        EXPECT_TRUE(member.takeUnreliable(5 + missed)) << missed << " missed";
        // A packet from the middle of the gap, such as 20005 after 40005, is older than the one
        // just taken and must be refused.
        EXPECT_FALSE(member.takeUnreliable(5 + missed / 2)) << missed << " missed";
    }
}

TEST(UnreliableSequence, TheNumberLeadsThePacketLowByteFirst) {
    uint8_t bytes[kickmere::UNRELIABLE_SEQUENCE_BYTES] = {};
    kickmere::putUnreliableSequence(bytes, 0x12345678);
    // The lowest byte of 0x12345678 comes first and the highest last. Fixing the order in bytes
    // makes the format the same on every machine, whatever its own byte order.
    EXPECT_EQ(bytes[0], 0x78);
    EXPECT_EQ(bytes[kickmere::UNRELIABLE_SEQUENCE_BYTES - 1], 0x12);
    EXPECT_EQ(kickmere::unreliableSequenceOf(bytes), 0x12345678u);
}
