// A host and a joiner in one process, the link between them through the relay
// of tests/programs/: outages, delay and loss against the real service.
// ctest seconds: 13
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <thread>

#include "DirectPlayTestSupport.h"
#include "RelayProcess.h"
#include "session/Wire.h"

namespace kickmere {
namespace {

using testing::Peer;
using testing::gamePortOf;
using testing::RelayProcess;
using Clock = std::chrono::steady_clock;

int msSince(Clock::time_point t) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

DPSESSIONDESC2 descOf(Peer& p) {
    DPSESSIONDESC2 desc;
    p.dp->GetSessionDesc(&desc);
    return desc;
}

// Receives until a message matching `wanted` (or the deadline), keeping what
// else came in `others`.
template <typename Wanted>
Peer::Received receiveUntil(Peer& p, int ms, Wanted wanted, std::vector<Peer::Received>* others) {
    Clock::time_point start = Clock::now();
    while (msSince(start) < ms) {
        Peer::Received r = p.receiveWithin(ms - msSince(start));
        if (r.code != DP_OK) break;
        if (wanted(r)) return r;
        if (others) others->push_back(r);
    }
    return Peer::Received();
}

bool isSystem(const Peer::Received& r, uint32_t type) { return r.from == DPID_SYSMSG && r.type() == type; }

class Relayed : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useOwnDiscoveryPort();
        app = GUID::random();
    }

    // a hosts; b joins through a relay to a's game port; both have players.
    void joinThroughRelay(const std::vector<std::string>& options) {
        ASSERT_EQ(a.host(app, "Relayed"), DP_OK);
        ASSERT_EQ(a.createPlayer("alice"), DP_OK);
        ASSERT_TRUE(relay.start(gamePortOf(a), options));
        ASSERT_EQ(joinSessionAt(b.dp, relay.address().c_str(), app, 5000), DP_OK);
        ASSERT_EQ(b.createPlayer("bob"), DP_OK);
        ASSERT_EQ(a.systemMessageWithin(DPSYS_CREATEPLAYERORGROUP, 3000).code, DP_OK);
        ASSERT_TRUE(testing::knowsPlayer(b.dp, a.id));
    }

    GUID app;
    Peer a, b;
    RelayProcess relay;
};

// Outages short of the 10 s time-out, up to half a second short of it.
class RelayedOutage : public Relayed, public ::testing::WithParamInterface<int> {};

TEST_P(RelayedOutage, ChangesNothingAndGuaranteedMessagesArriveWithinASecondOfItsEnd) {
    const int outage = GetParam();
    joinThroughRelay({});
    relay.command("outage " + std::to_string(outage));
    Clock::time_point cut = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(a.dp->Send(a.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, "during", 6), DP_OK);
    ASSERT_EQ(b.dp->Send(b.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, "also", 4), DP_OK);

    std::vector<Peer::Received> seen;
    Peer::Received atB =
        receiveUntil(b, outage + 5000, [](const Peer::Received& r) { return r.text() == "during"; }, &seen);
    ASSERT_EQ(atB.code, DP_OK) << "the message sent during the outage never reached bob";
    EXPECT_GE(msSince(cut), outage);
    // The returning link is noticed at once, not at a backed-off resend.
    EXPECT_LE(msSince(cut), outage + 1000);
    EXPECT_EQ(atB.from, a.id);
    Peer::Received atA = receiveUntil(a, 8000, [](const Peer::Received& r) { return r.text() == "also"; }, &seen);
    ASSERT_EQ(atA.code, DP_OK);
    for (const Peer::Received& r : seen) EXPECT_NE(r.from, DPID_SYSMSG) << "notice " << std::hex << r.type();
    // Nobody left and nobody else took over, even past the time-out.
    EXPECT_EQ(b.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, std::max(300, 12000 - msSince(cut))).code,
              DPERR_NOMESSAGES);
    EXPECT_EQ(a.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 100).code, DPERR_NOMESSAGES);
    EXPECT_EQ(descOf(a).user[0], 1u);
    EXPECT_EQ(descOf(b).user[0], 0u);
    EXPECT_EQ(descOf(b).user[2], a.id);
    EXPECT_EQ(descOf(a).currentPlayers, 2u);
}

INSTANTIATE_TEST_SUITE_P(ShortOfTheTimeOut, RelayedOutage, ::testing::Values(5000, 9000, 9500));

// Hosts of one instance answering a padded query sent to every session on this
// machine and to the given game ports.
std::set<DPID> hostsOf(const GUID& instance, const std::vector<uint16_t>& gamePorts) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    timeval wait{0, 100 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    wire::Query query;
    query.nonce = 77;
    std::vector<uint8_t> bytes = wire::encodeQuery(query);
    std::vector<uint16_t> ports = gamePorts;
    ports.push_back(discoveryPort());
    for (uint16_t port : ports) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(port == discoveryPort() ? 0x7FFFFFFF : INADDR_LOOPBACK);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::set<DPID> hosts;
    for (int i = 0; i < 10; ++i) {
        uint8_t answer[512];
        ssize_t n = recv(fd, answer, sizeof answer, 0);
        wire::Reply reply;
        if (n > 0 && wire::decodeReply(answer, size_t(n), &reply) && reply.instance == instance)
            hosts.insert(reply.hostId);
    }
    close(fd);
    return hosts;
}

TEST_F(Relayed, AnOutageOfTwelveSecondsSplitsTheSessionAndTheLaterHostGivesWay) {
    joinThroughRelay({});
    GUID instance = descOf(a).guidInstance;
    relay.command("outage 12000");
    Clock::time_point cut = Clock::now();

    // Both sides give the other up after the time-out and carry on: bob, left
    // alone, hosts his half of the session.
    Peer::Received leftA = a.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 12500);
    ASSERT_EQ(leftA.code, DP_OK);
    EXPECT_GE(msSince(cut), 9500);
    EXPECT_LT(msSince(cut), 12000);
    EXPECT_EQ(testing::idIn(leftA), b.id);
    std::vector<Peer::Received> atB;
    Peer::Received leftB = receiveUntil(b, 3000, [](const Peer::Received& r) {
        return isSystem(r, DPSYS_DESTROYPLAYERORGROUP);
    }, &atB);
    ASSERT_EQ(leftB.code, DP_OK);
    EXPECT_EQ(testing::idIn(leftB), a.id);
    Peer::Received hostB = receiveUntil(b, 1000, [](const Peer::Received& r) { return isSystem(r, DPSYS_HOST); }, &atB);
    ASSERT_EQ(hostB.code, DP_OK);
    EXPECT_EQ(descOf(b).user[0], 1u);
    EXPECT_EQ(descOf(a).user[0], 1u);

    // The link returns: bob became host later and is told the session is lost.
    Peer::Received lost = receiveUntil(b, 12000 - msSince(cut) + 6000, [](const Peer::Received& r) {
        return isSystem(r, DPSYS_SESSIONLOST);
    }, &atB);
    ASSERT_EQ(lost.code, DP_OK) << "bob was never told the session was lost";
    EXPECT_GE(msSince(cut), 12000);
    EXPECT_EQ(lost.bytes.size(), sizeof(DPMSG_SESSIONLOST));
    EXPECT_EQ(descOf(b).user[0], 0u);
    EXPECT_EQ(descOf(b).currentPlayers, 1u); // only bob himself
    // Sends still work, to nobody.
    EXPECT_EQ(b.dp->Send(b.id, DPID_ALLPLAYERS, 0, "x", 1), DP_OK);

    // alice keeps the session and hears nothing of it.
    EXPECT_EQ(a.systemMessageWithin(DPSYS_SESSIONLOST, 500).code, DPERR_NOMESSAGES);
    EXPECT_EQ(descOf(a).user[0], 1u);
    EXPECT_EQ(hostsOf(instance, {gamePortOf(a), gamePortOf(b)}), std::set<DPID>{a.id});
}

// Only bob's way to the host is cut, for 12 s: alice gives him up after 10 s
// while he still hears her. The first of his datagrams that reaches her once
// the way is back tells him he is out.
TEST_F(Relayed, AMemberGivenUpLearnsItAsSoonAsItIsHeardAgain) {
    joinThroughRelay({});
    relay.command("outage up 12000");
    Clock::time_point cut = Clock::now();
    Peer::Received left = a.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 12500);
    ASSERT_EQ(left.code, DP_OK);
    EXPECT_EQ(testing::idIn(left), b.id);
    std::vector<Peer::Received> atB;
    Peer::Received lost = receiveUntil(b, 12000 - msSince(cut) + 4000, [](const Peer::Received& r) {
        return isSystem(r, DPSYS_SESSIONLOST);
    }, &atB);
    ASSERT_EQ(lost.code, DP_OK) << "bob was never told he was given up";
    EXPECT_GE(msSince(cut), 12000);
    EXPECT_LE(msSince(cut), 13000);
    EXPECT_EQ(descOf(b).currentPlayers, 1u);
    EXPECT_EQ(descOf(b).user[0], 0u);
    EXPECT_EQ(descOf(a).user[0], 1u);
    EXPECT_EQ(a.systemMessageWithin(DPSYS_SESSIONLOST, 300).code, DPERR_NOMESSAGES);
}

TEST_F(Relayed, FiftyMillisecondsAndFivePercentLossEachWayStillLetEveryJoinIn) {
    ASSERT_EQ(a.host(app, "Lossy"), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    ASSERT_TRUE(relay.start(gamePortOf(a), {"--delay", "50", "--loss", "0.05", "--seed", "9"}));
    int joined = 0;
    auto joinOnce = [&](int n) {
        Peer c;
        if (joinSessionAt(c.dp, relay.address().c_str(), app, 8000) != DP_OK) return;
        if (c.createPlayer(("c" + std::to_string(n)).c_str()) == DP_OK) ++joined;
    };
    for (int i = 0; i < 20; ++i) joinOnce(i);
    EXPECT_EQ(joined, 20);
}

} // namespace
} // namespace kickmere
