// Peers that do not play by the rules, made by the tests themselves from raw
// UDP sockets and the service's own objects: half-open connects, members
// that never create a player, short queries and query floods.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <enet/enet.h>
#include <atomic>
#include <memory>
#include <set>
#include <sys/socket.h>
#include <thread>

#include "DirectPlayTestSupport.h"
#include "session/Wire.h"

namespace kickmere {
namespace {

using testing::Peer;
using testing::gamePortOf;
using Clock = std::chrono::steady_clock;

// A raw UDP socket on a loopback address of its own choosing (all of
// 127.0.0.0/8 is this machine), so that a test can be several sources.
struct RawSocket {
    int fd = -1;
    explicit RawSocket(const char* ip = "127.0.0.1") {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &at.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    ~RawSocket() { close(fd); }

    void sendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    // Every datagram that arrives within ms.
    std::vector<std::vector<uint8_t>> receiveFor(int ms) const {
        std::vector<std::vector<uint8_t>> got;
        Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()).count();
            timeval wait{0, suseconds_t(std::max<long>(1000, std::min<long>(left, 100000)))};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
            uint8_t buffer[2048];
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) got.emplace_back(buffer, buffer + n);
        }
        return got;
    }
};

std::vector<uint8_t> paddedQuery(uint32_t nonce = 5) {
    wire::Query query;
    query.nonce = nonce;
    return wire::encodeQuery(query);
}

size_t repliesAmong(const std::vector<std::vector<uint8_t>>& datagrams) {
    size_t n = 0;
    wire::Reply reply;
    for (const auto& d : datagrams) n += wire::decodeReply(d.data(), d.size(), &reply) ? 1 : 0;
    return n;
}

// The token for connects from an address, as anyone there who asks
// discovery learns it.
uint32_t tokenOf(Peer& host, const char* from = "127.0.0.1") {
    RawSocket s(from);
    s.sendTo(gamePortOf(host), paddedQuery());
    wire::Reply reply;
    for (const auto& d : s.receiveFor(500))
        if (wire::decodeReply(d.data(), d.size(), &reply)) return reply.token;
    return 0;
}

// An ENet connect carrying the token, as ENet itself writes it (caught on a
// raw socket); connectId makes each one a new connect to the host.
std::vector<uint8_t> connectDatagram(uint32_t token) {
    RawSocket catcher;
    sockaddr_in at{};
    socklen_t length = sizeof at;
    getsockname(catcher.fd, reinterpret_cast<sockaddr*>(&at), &length);
    ENetHost* sender = enet_host_create(nullptr, 1, 3, 0, 0);
    ENetAddress target;
    target.host = htonl(INADDR_LOOPBACK);
    target.port = ntohs(at.sin_port);
    enet_host_connect(sender, &target, 3, token);
    enet_host_flush(sender);
    std::vector<std::vector<uint8_t>> got = catcher.receiveFor(300);
    enet_host_destroy(sender);
    return got.empty() ? std::vector<uint8_t>() : got[0];
}

std::vector<uint8_t> withConnectId(std::vector<uint8_t> connect, uint32_t id) {
    size_t at = sizeof(ENetProtocolHeader) + offsetof(ENetProtocolConnect, connectID);
    uint32_t wireId = ENET_HOST_TO_NET_32(id);
    std::memcpy(connect.data() + at, &wireId, 4);
    return connect;
}

std::vector<uint8_t> withToken(std::vector<uint8_t> connect, uint32_t token) {
    size_t at = sizeof(ENetProtocolHeader) + offsetof(ENetProtocolConnect, data);
    uint32_t wireToken = ENET_HOST_TO_NET_32(token);
    std::memcpy(connect.data() + at, &wireToken, 4);
    return connect;
}

// The connect ids the host answered with a verify, from datagrams it sent.
std::set<uint32_t> verifiedIds(const std::vector<std::vector<uint8_t>>& datagrams) {
    std::set<uint32_t> ids;
    for (const auto& d : datagrams) {
        size_t at = sizeof(ENetProtocolHeader);
        while (at + sizeof(ENetProtocolCommandHeader) <= d.size()) {
            uint8_t command = d[at] & ENET_PROTOCOL_COMMAND_MASK;
            if (command == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) {
                at += sizeof(ENetProtocolAcknowledge);
            } else if (command == ENET_PROTOCOL_COMMAND_VERIFY_CONNECT && at + sizeof(ENetProtocolVerifyConnect) <= d.size()) {
                ENetProtocolVerifyConnect verify;
                std::memcpy(&verify, d.data() + at, sizeof verify);
                ids.insert(ENET_NET_TO_HOST_32(verify.connectID));
                at += sizeof verify;
            } else {
                break;
            }
        }
    }
    return ids;
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override {
        testing::useOwnDiscoveryPort();
        app = GUID::random();
        ASSERT_EQ(enet_initialize(), 0);
    }
    GUID app;
};

// Connects that are never completed: at most two per source address are
// taken at all, and each gives its slot back within 2 s.
TEST_F(Hostile, HalfOpenConnectsAreFewPerAddressAndFreedWithinTwoSeconds) {
    Peer a;
    ASSERT_EQ(a.host(app, "Guarded"), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    std::vector<uint8_t> connect = connectDatagram(tokenOf(a, "127.0.0.2"));
    ASSERT_GT(connect.size(), sizeof(ENetProtocolHeader) + sizeof(ENetProtocolConnect) - 1);

    RawSocket attacker("127.0.0.2");
    for (uint32_t id = 1; id <= 6; ++id) attacker.sendTo(gamePortOf(a), withConnectId(connect, id));
    std::set<uint32_t> first = verifiedIds(attacker.receiveFor(1500));
    EXPECT_EQ(first.size(), 2u);

    // Meanwhile a player from another address gets in.
    Peer b;
    ASSERT_EQ(b.join(app), DP_OK);
    ASSERT_EQ(b.createPlayer("bob"), DP_OK);

    // Past 2 s the unfinished ones are gone, and the address may try again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    attacker.receiveFor(50); // the verifies resent before then
    for (uint32_t id = 11; id <= 12; ++id) attacker.sendTo(gamePortOf(a), withConnectId(connect, id));
    std::set<uint32_t> again = verifiedIds(attacker.receiveFor(600));
    EXPECT_EQ(again, (std::set<uint32_t>{11, 12}));
}

// A token is bound to the address that asked for it: read by one address, it
// takes no slot when another sends it.
TEST_F(Hostile, ATokenReadFromOneAddressIsWorthNothingFromAnother) {
    Peer a;
    ASSERT_EQ(a.host(app, "Bound"), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    const uint32_t token = tokenOf(a, "127.0.0.3");
    ASSERT_NE(token, 0u);
    EXPECT_NE(tokenOf(a, "127.0.0.4"), token);
    const std::vector<uint8_t> connect = connectDatagram(token);
    RawSocket other("127.0.0.4"), asker("127.0.0.3");
    other.sendTo(gamePortOf(a), withConnectId(connect, 1));
    asker.sendTo(gamePortOf(a), withConnectId(connect, 2));
    EXPECT_TRUE(verifiedIds(other.receiveFor(400)).empty());
    EXPECT_EQ(verifiedIds(asker.receiveFor(400)), (std::set<uint32_t>{2}));
}

// Thirty addresses, each with its own token, keep their share of unfinished
// connects filled as fast as they are freed: an honest joiner still gets in.
TEST_F(Hostile, AnHonestJoinerGetsInWhileThirtyAddressesFloodConnects) {
    Peer a;
    ASSERT_EQ(a.host(app, "Flooded"), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    const std::vector<uint8_t> connect = connectDatagram(tokenOf(a));
    ASSERT_FALSE(connect.empty());
    constexpr int ATTACKERS = 30;
    std::vector<std::unique_ptr<RawSocket>> attackers;
    for (int i = 0; i < ATTACKERS; ++i) {
        const std::string ip = "127.0.1." + std::to_string(i + 2);
        attackers.emplace_back(new RawSocket(ip.c_str()));
        attackers.back()->sendTo(gamePortOf(a), paddedQuery(uint32_t(i + 1)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::vector<uint8_t>> connects(ATTACKERS);
    for (int i = 0; i < ATTACKERS; ++i) {
        wire::Reply reply;
        for (const auto& d : attackers[i]->receiveFor(5))
            if (wire::decodeReply(d.data(), d.size(), &reply)) connects[i] = withToken(connect, reply.token);
        ASSERT_FALSE(connects[i].empty()) << i;
    }
    // About 3,000 connects a second, each a new one, until the join is done
    // (and never longer than 8 s).
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        uint32_t id = 100;
        for (int round = 0; round < 800 && !stop.load(); ++round) {
            for (int i = 0; i < ATTACKERS; ++i) attackers[i]->sendTo(gamePortOf(a), withConnectId(connects[i], ++id));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Peer b;
    Peer::Found found = b.waitForSessions(app, 1);
    ASSERT_EQ(found.sessions.size(), 1u);
    DPSESSIONDESC2 desc;
    desc.guidInstance = found.sessions[0].guidInstance;
    const auto start = Clock::now();
    const int32_t joined = b.dp->Open(&desc, DPOPEN_JOIN);
    const auto took = Clock::now() - start;
    stop = true;
    flood.join();
    EXPECT_EQ(joined, DP_OK);
    EXPECT_LT(took, std::chrono::seconds(2));
    EXPECT_EQ(b.createPlayer("bob"), DP_OK);
}

// Machines that join and never create a player do not fill the session, and
// are sent away after 4 s (without carrying on as a copy of it).
TEST_F(Hostile, MembersWithoutAPlayerDoNotCountAndAreDroppedAfterFourSeconds) {
    Peer a;
    ASSERT_EQ(a.host(app, "Small", 2), DP_OK);
    ASSERT_EQ(a.createPlayer("alice"), DP_OK);
    std::vector<std::unique_ptr<Peer>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.emplace_back(new Peer);
        ASSERT_EQ(idle.back()->join(app), DP_OK) << i;
    }
    Clock::time_point joined = Clock::now();
    Peer b;
    ASSERT_EQ(b.join(app), DP_OK);
    ASSERT_EQ(b.createPlayer("bob"), DP_OK);
    // Two players: full.
    Peer c;
    Peer::Found listed;
    for (int i = 0; i < 40 && listed.sessions.empty(); ++i) {
        listed = c.enumerate(app, DPENUMSESSIONS_ALL | DPENUMSESSIONS_ASYNC);
        if (listed.sessions.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(listed.sessions.size(), 1u);
    EXPECT_EQ(listed.sessions[0].currentPlayers, 2u);
    EXPECT_EQ(c.dp->Open(&listed.sessions[0], DPOPEN_JOIN), DPERR_SESSIONFULL);

    for (auto& p : idle) {
        bool dropped = false;
        for (int i = 0; i < 100 && !dropped; ++i) {
            DPSESSIONDESC2 desc;
            p->dp->GetSessionDesc(&desc);
            uint32_t size = 0;
            dropped = desc.user[2] == 0 && p->dp->GetPlayerName(a.id, nullptr, &size) == DPERR_INVALIDPLAYER;
            if (!dropped) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_TRUE(dropped);
        DPSESSIONDESC2 desc;
        p->dp->GetSessionDesc(&desc);
        EXPECT_EQ(desc.user[0], 0u) << "a dropped member must not host a copy of the session";
    }
    int took = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - joined).count());
    EXPECT_GE(took, 3500);
    // alice and bob saw no one come or go but each other.
    Peer::Received r;
    while ((r = a.receive()).code == DP_OK) EXPECT_NE(r.type(), DPSYS_DESTROYPLAYERORGROUP);
    EXPECT_EQ(a.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 200).code, DPERR_NOMESSAGES);
}

// The discovery port never sends more than it was sent, and answers one
// source a few times a second at most.
TEST_F(Hostile, RepliesAreNeverLargerThanTheQueryAndAreRateLimitedPerSource) {
    Peer a;
    ASSERT_EQ(a.host(app, std::string(MAX_NAME_LENGTH, 'L').c_str()), DP_OK);
    std::vector<uint8_t> padded = paddedQuery();
    std::vector<uint8_t> bare(padded.begin(), padded.begin() + 4 + 1 + 4 + 16);
    for (uint16_t port : {gamePortOf(a), discoveryPort()}) {
        RawSocket s;
        s.sendTo(port, bare);
        EXPECT_EQ(repliesAmong(s.receiveFor(300)), 0u) << "a short query was answered on " << port;
        s.sendTo(port, padded);
        std::vector<std::vector<uint8_t>> got = s.receiveFor(300);
        ASSERT_EQ(repliesAmong(got), 1u) << port;
        EXPECT_LE(got[0].size(), padded.size());
    }

    RawSocket flood;
    for (int i = 0; i < 50; ++i) flood.sendTo(gamePortOf(a), paddedQuery(uint32_t(i)));
    size_t answered = repliesAmong(flood.receiveFor(500));
    EXPECT_GE(answered, 1u);
    EXPECT_LE(answered, 10u);
    // Another source is not held back by the first one's flood.
    RawSocket other;
    other.sendTo(gamePortOf(a), padded);
    EXPECT_EQ(repliesAmong(other.receiveFor(300)), 1u);
    // A second later the first source is answered again.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    flood.sendTo(gamePortOf(a), padded);
    EXPECT_EQ(repliesAmong(flood.receiveFor(300)), 1u);
}

} // namespace
} // namespace kickmere
