// The program entry's pieces that need no window: no lobby, and the teardown.
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "DirectPlayTestSupport.h"
#include "launcher/ConfigDialog.h"
#include "launcher/Entry.h"
#include "launcher/Lobby.h"
#include "session/LobbyLaunch.h"
#include "net/ConnectionInfo.h"

namespace kickmere {
namespace {

// Follows a ConnectionInfo through the lobby check, hosting, joining and closing, and looks at its
// fields after each outcome. An attempt that fails must leave directPlay null and the caller's
// event in place. A successful hostSession fills in the player and the host flag, and
// closeConnection clears the object, the player id and the event again. A second peer in the
// session shows what the others see of it.
TEST(Launch, WithoutALobbyTheConnectionIsLeftAlone) {
    unsetenv(LOBBY_FD_VARIABLE);
    ConnectionInfo info;
    Event receive;
    info.receiveEvent = &receive;
    EXPECT_EQ(connectFromLobby(info), DPERR_NOTLOBBIED);
    EXPECT_EQ(info.directPlay, nullptr);
    EXPECT_EQ(info.localPlayerId, 0u);
    EXPECT_EQ(info.receiveEvent, &receive);
}

TEST(Launch, TeardownDestroysThePlayerAndClosesTheSessionOnce) {
    testing::useOwnDiscoveryPort();
    ConnectionInfo info;
    // Made with new because closeConnection takes the event out of info and this test never
    // deletes it; the tests that do not close lend an event from the stack.
    info.receiveEvent = new Event;
    DirectPlay* directPlay = testing::boundObject();
    ASSERT_NE(directPlay, nullptr);
    ASSERT_EQ(hostSession(directPlay, "Teardown", "alice", info), DP_OK);
    EXPECT_EQ(info.isHost.load(), 1);
    testing::Peer guest;
    ASSERT_EQ(guest.join(GAME_APP_GUID), DP_OK);
    ASSERT_EQ(guest.createPlayer("bob"), DP_OK);
    std::vector<uint8_t> block(256);
    // Goes in as the room in the block. The answer starts with a DPNAME, hence the cast below.
    uint32_t size = uint32_t(block.size());
    ASSERT_EQ(guest.dp->GetPlayerName(info.localPlayerId, block.data(), &size), DP_OK);
    EXPECT_STREQ(reinterpret_cast<const DPNAME*>(block.data())->shortName, "alice");

    EXPECT_EQ(closeConnection(info), 0);
    EXPECT_EQ(info.directPlay, nullptr);
    EXPECT_EQ(info.localPlayerId, 0u);
    EXPECT_EQ(info.receiveEvent, nullptr);
    EXPECT_FALSE(messageThreadRunning());
    // The player is destroyed before the session closes: the others hear it leave.
    EXPECT_EQ(testing::nameIn(guest.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 3000)), "alice");
    // A second close finds nothing left to do and still reports 0, so callers need not track
    // whether they closed already.
    EXPECT_EQ(closeConnection(info), 0);
    EXPECT_EQ(info.directPlay, nullptr);
}

TEST(Launch, AFailedHostClosesTheObjectsSession) {
    testing::useOwnDiscoveryPort();
    ConnectionInfo info;
    Event receive;
    info.receiveEvent = &receive;
    // Created but never bound to a connection, so hosting on it has to fail after the object
    // exists. The object stays the caller's, which is why the test releases it itself.
    DirectPlay* unbound = nullptr;
    ASSERT_EQ(createDirectPlay(&unbound), DP_OK);
    EXPECT_TRUE(failed(hostSession(unbound, "Nowhere", "alice", info)));
    EXPECT_EQ(hostSession(nullptr, "Nowhere", "alice", info), DPERR_INVALIDOBJECT);
    EXPECT_EQ(joinSession(nullptr, GUID_NULL, "alice", info), DPERR_INVALIDOBJECT);
    EXPECT_EQ(info.directPlay, nullptr);
    EXPECT_EQ(info.isHost.load(), 0);
    unbound->Release();
}

} // namespace
} // namespace kickmere
