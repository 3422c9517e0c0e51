// The teardown with the message thread running and a real session: lines are
// waiting in the queue when closeConnection comes, and it still stops the
// thread first, then leaves the session in order, and can be called again.
// (One process reads its lobby settings once, so this is a program of its own.)
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DirectPlayTestSupport.h"
#include "launcher/ConfigDialog.h"
#include "launcher/Entry.h"
#include "session/LobbyLaunch.h"
#include "session/LobbySettings.h"
#include "match/MatchSettings.h"
#include "net/ConnectionInfo.h"

namespace kickmere {
namespace {

constexpr int WAITING_LINES = 50;

TEST(LaunchTeardown, StopsTheRunningThreadThenLeavesTheSessionWithLinesWaiting) {
    testing::useOwnDiscoveryPort();
    LobbySettings settings;
    settings.flags = DPLCONNECTION_CREATESESSION;
    settings.sessionName = "Teardown";
    settings.playerName = "erin";
    settings.application = GAME_APP_GUID;
    const int fd = createSettingsDescriptor(formatLobbySettings(settings));
    ASSERT_GE(fd, 0);
    setenv(LOBBY_FD_VARIABLE, std::to_string(fd).c_str(), 1);
    matchSettings = MatchSettings();

    ConnectionInfo info;
    KeptSettings kept;
    ASSERT_EQ(startConnection(info, kept), DP_OK);
    ASSERT_TRUE(messageThreadRunning());
    ASSERT_NE(info.directPlay, nullptr);
    const DPID host = info.localPlayerId;
    ASSERT_NE(host, 0u);

    testing::Peer guest;
    ASSERT_EQ(guest.join(GAME_APP_GUID), DP_OK);
    ASSERT_EQ(guest.createPlayer("frank"), DP_OK);
    const std::string line = "still in the queue";
    for (int i = 0; i < WAITING_LINES; ++i)
        ASSERT_EQ(guest.dp->Send(guest.id, host, DPSEND_GUARANTEED, line.data(), uint32_t(line.size())), DP_OK);
    // The host's receive event says lines are waiting while the thread runs.
    EXPECT_TRUE(info.receiveEvent->waitFor(3000));
    info.receiveEvent->set(); // and stays signalled for the teardown

    EXPECT_EQ(closeConnection(info), 0);
    EXPECT_FALSE(messageThreadRunning());
    EXPECT_EQ(info.directPlay, nullptr);
    EXPECT_EQ(info.localPlayerId, 0u);
    EXPECT_EQ(info.receiveEvent, nullptr);
    // The player went before the session closed: the guest hears it leave, and
    // the session lives on with the guest in it.
    const testing::Peer::Received gone = guest.systemMessageWithin(DPSYS_DESTROYPLAYERORGROUP, 3000);
    EXPECT_EQ(testing::nameIn(gone), "erin");
    EXPECT_EQ(testing::idIn(gone), host);
    DPSESSIONDESC2 desc;
    EXPECT_EQ(guest.dp->GetSessionDesc(&desc), DP_OK);

    EXPECT_EQ(closeConnection(info), 0);
    EXPECT_FALSE(messageThreadRunning());
    EXPECT_EQ(info.directPlay, nullptr);
    EXPECT_EQ(info.receiveEvent, nullptr);
}

} // namespace
} // namespace kickmere
