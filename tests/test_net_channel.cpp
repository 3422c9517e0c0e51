// The game channel against the real session service on loopback.
#include <gtest/gtest.h>

#include "DirectPlayTestSupport.h"
#include "net/GameChannel.h"

using namespace kickmere;
using kickmere::testing::Peer;
using kickmere::testing::knowsPlayer;

namespace {

struct Machine {
    Peer peer;
    ConnectionInfo info;
    GameChannel channel;
    void bindChannel() {
        info.directPlay = peer.dp;
        info.localPlayerId = peer.id;
        info.receiveEvent = &peer.event;
        EXPECT_EQ(channel.bind(info), 0);
    }
    // Waits (bounded) until a receive brings something other than NoMessages.
    ReceiveStatus receiveWithin(GameMessage& buffer, DPID* from, int ms = 2000) {
        ReceiveStatus s = NoMessages;
        for (int waited = 0; waited <= ms; waited += 10) {
            s = channel.receive(buffer, from);
            if (s != NoMessages) return s;
            peer.event.waitFor(10);
        }
        return s;
    }
    // Takes messages until one from a player (not the session) arrives.
    ReceiveStatus receiveDataWithin(GameMessage& buffer, DPID* from, int ms = 2000) {
        for (int tries = 0; tries < 50; ++tries) {
            ReceiveStatus s = receiveWithin(buffer, from, ms);
            if (s != SystemMessage) return s;
        }
        return Failed;
    }
};

class Channel : public ::testing::Test {
protected:
    void SetUp() override {
        kickmere::testing::useOwnDiscoveryPort();
        app = GUID::random();
        ASSERT_EQ(a.peer.host(app, "Channel"), DP_OK);
        ASSERT_EQ(a.peer.createPlayer("server"), DP_OK);
        ASSERT_EQ(b.peer.join(app), DP_OK);
        ASSERT_EQ(b.peer.createPlayer("client"), DP_OK);
        a.bindChannel();
        b.bindChannel();
        ASSERT_TRUE(knowsPlayer(a.peer.dp, b.peer.id));
        ASSERT_TRUE(knowsPlayer(b.peer.dp, a.peer.id));
    }
    GUID app;
    Machine a, b;
};

} // namespace

TEST_F(Channel, ReceiveFollowsTheBufferRules) {
    GameMessage buffer = {1, 2, 3};
    DPID from = 99;
    // Nothing waiting on the joiner once the session's own notices are read.
    while (b.channel.receive(buffer, &from) != NoMessages) {}
    EXPECT_TRUE(buffer.empty());

    // A one-word message comes back as TooShort in two words, the second zero.
    a.channel.send(encodeJoinRefuse());
    EXPECT_EQ(b.receiveDataWithin(buffer, &from), TooShort);
    EXPECT_EQ(buffer, (GameMessage{5555, 0}));
    EXPECT_EQ(from, a.peer.id);

    // Nine words, exactly, from the machine that sent them; the channel
    // counts the bytes that arrive, whole or odd.
    PlayerMove forward;
    forward.forward = 1;
    while (a.channel.receive(buffer, &from) != NoMessages) {}
    const uint64_t countedBefore = a.channel.bytesReceived;
    b.channel.send(encodeMove(8, forward));
    EXPECT_EQ(a.receiveDataWithin(buffer, &from), Received);
    EXPECT_EQ(a.channel.bytesReceived - countedBefore, 18u);
    EXPECT_EQ(buffer, (GameMessage{3333, 8, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(from, b.peer.id);

    // An odd byte count: the words it fills, the last byte dropped.
    uint8_t five[5] = {0x57, 0x04, 0x01, 0x00, 0xEE};
    ASSERT_EQ(b.peer.dp->Send(b.peer.id, DPID_ALLPLAYERS, 0, five, 5), DP_OK);
    EXPECT_EQ(a.receiveDataWithin(buffer, &from), Received);
    EXPECT_EQ(buffer, (GameMessage{1111, 1}));
    EXPECT_EQ(a.channel.bytesReceived - countedBefore, 23u);

    // An empty message leaves an empty buffer.
    ASSERT_EQ(b.peer.dp->Send(b.peer.id, DPID_ALLPLAYERS, 0, five, 0), DP_OK);
    EXPECT_EQ(a.receiveDataWithin(buffer, &from), TooShort);
    EXPECT_TRUE(buffer.empty());
}

TEST_F(Channel, SendHandsTwoBytesPerWordLowByteFirst) {
    GameMessage buffer;
    DPID from = 0;
    while (b.channel.receive(buffer, &from) != NoMessages) {}
    a.channel.send(GameMessage{0x1234, 0xABCD, 7});
    Peer::Received r;
    for (int i = 0; i < 20; ++i) {
        r = b.peer.receiveWithin(2000);
        if (r.from != DPID_SYSMSG) break;
    }
    ASSERT_EQ(r.code, DP_OK);
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{0x34, 0x12, 0xCD, 0xAB, 7, 0}));
}

TEST_F(Channel, AnswersToOneMachineReachOnlyThatMachine) {
    Machine c;
    ASSERT_EQ(c.peer.join(app), DP_OK);
    ASSERT_EQ(c.peer.createPlayer("third"), DP_OK);
    c.bindChannel();
    ASSERT_TRUE(knowsPlayer(a.peer.dp, c.peer.id));
    ASSERT_TRUE(knowsPlayer(b.peer.dp, c.peer.id));
    GameMessage buffer;
    DPID from = 0;
    while (b.channel.receive(buffer, &from) != NoMessages) {}
    while (c.channel.receive(buffer, &from) != NoMessages) {}
    ASSERT_EQ(a.channel.sendTo(c.peer.id, encodeJoinRefuse()), DP_OK);
    EXPECT_EQ(c.receiveDataWithin(buffer, &from), TooShort);
    EXPECT_EQ(kindOf(buffer), JOIN_REFUSE);
    EXPECT_EQ(b.receiveDataWithin(buffer, &from, 300), NoMessages);
    EXPECT_TRUE(buffer.empty());
}

TEST_F(Channel, SystemMessagesArriveAsSuchAndNameTheMachineThatLeft) {
    GameMessage buffer;
    DPID from = 0;
    while (a.channel.receive(buffer, &from) != NoMessages) {}
    const DPID leaving = b.peer.id;
    b.peer.dp->Close();
    DPID gone = 0;
    for (int i = 0; i < 20 && gone == 0; ++i) {
        const ReceiveStatus s = a.receiveWithin(buffer, &from, 3000);
        if (s != SystemMessage) continue;
        EXPECT_EQ(from, DPID_SYSMSG);
        gone = departedPlayer(buffer);
    }
    EXPECT_EQ(gone, leaving);
    // Game messages never read as a departure.
    EXPECT_EQ(departedPlayer(GameMessage{3333, 8, 0, 0, 0, 0, 0, 0, 1}), 0u);
    EXPECT_EQ(departedPlayer(GameMessage{}), 0u);
}

TEST(ChannelFailure, AFailedSendIsReportedToTheCaller) {
    ConnectionInfo none;
    GameChannel channel;
    channel.bind(none);
    GameMessage buffer = {1};
    EXPECT_EQ(channel.receive(buffer), InvalidObject);
    EXPECT_TRUE(buffer.empty());
    EXPECT_TRUE(failed(channel.send(encodeJoinRequest(2))));
    // A session object outside any session refuses to send.
    DirectPlay* idle = kickmere::testing::boundObject();
    ASSERT_NE(idle, nullptr);
    ConnectionInfo info;
    info.directPlay = idle;
    info.localPlayerId = 1;
    channel.bind(info);
    EXPECT_EQ(channel.receive(buffer), NoMessages);
    EXPECT_TRUE(failed(channel.send(encodeJoinRequest(2))));
    idle->Release();
}
