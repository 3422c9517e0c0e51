// A lobby launch: the entry takes the lobby's session and skips the window.
// (One process reads its lobby settings once, so this is a program of its own.)
#include <cstdlib>
#include <vector>
#include <string>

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

// Plays the lobby's part and then starts the program's connection as the entry would. The settings
// are written to a descriptor, its number goes into the environment, and startConnection picks
// them up from there, hosts the session and starts the message thread. The test then reads the
// session back, both directly and through a guest, to see which values came from the lobby and
// which from the game. Closing must undo all of it, and a second close must do no harm.
TEST(LobbyLaunch, HostsTheLobbysSessionWithTheGamesFlagsAndDefaults) {
    testing::useOwnDiscoveryPort();
    LobbySettings settings;
    settings.flags = DPLCONNECTION_CREATESESSION;
    settings.sessionName = "Lobby match";
    settings.playerName = "carol";
    settings.application = GAME_APP_GUID;
    settings.sessionFlags = 0; // whatever the lobby asks, the game's flags and limit hold
    // Differs from the limit of 10 expected below on purpose, so that a lobby value slipping
    // through would show.
    settings.maxPlayers = 3;
    const int fd = createSettingsDescriptor(formatLobbySettings(settings));
    ASSERT_GE(fd, 0);
    // Must be set before startConnection, which learns of the lobby only through this variable.
    setenv(LOBBY_FD_VARIABLE, std::to_string(fd).c_str(), 1);
    // Resets the shared settings, so that nothing left in them can pass for what startConnection
    // writes.
    matchSettings = MatchSettings();

    ConnectionInfo info;
    KeptSettings kept;
    ASSERT_EQ(startConnection(info, kept), DP_OK);
    EXPECT_TRUE(messageThreadRunning());
    ASSERT_NE(info.directPlay, nullptr);
    EXPECT_NE(info.localPlayerId, 0u);
    EXPECT_NE(info.receiveEvent, nullptr);
    EXPECT_EQ(info.isHost.load(), 1);
    // With no window shown, nobody chose any settings, so the match has to take the dialog's
    // defaults, with networked switched on.
    const MatchSettings defaults = MatchSettings::dialogDefaults();
    EXPECT_EQ(matchSettings.ballCount, defaults.ballCount);
    EXPECT_EQ(matchSettings.keypadSide, defaults.keypadSide);
    EXPECT_EQ(matchSettings.minComputerPlayers, defaults.minComputerPlayers);
    EXPECT_TRUE(matchSettings.networked);
    DPSESSIONDESC2 desc;
    ASSERT_EQ(info.directPlay->GetSessionDesc(&desc), DP_OK);
    EXPECT_EQ(desc.flags, DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE);
    EXPECT_EQ(desc.maxPlayers, 10u);
    EXPECT_EQ(std::string(desc.sessionName), "Lobby match");

    // The lobby's player name is checked from the guest's side, which proves that it reached the
    // session and not just the local object.
    testing::Peer guest;
    ASSERT_EQ(guest.join(GAME_APP_GUID), DP_OK);
    ASSERT_EQ(guest.createPlayer("dave"), DP_OK);
    std::vector<uint8_t> block(256);
    uint32_t size = uint32_t(block.size());
    ASSERT_EQ(guest.dp->GetPlayerName(info.localPlayerId, block.data(), &size), DP_OK);
    EXPECT_STREQ(reinterpret_cast<const DPNAME*>(block.data())->shortName, "carol");

    EXPECT_EQ(closeConnection(info), 0);
    EXPECT_FALSE(messageThreadRunning());
    EXPECT_EQ(info.directPlay, nullptr);
    EXPECT_EQ(info.receiveEvent, nullptr);
    EXPECT_EQ(closeConnection(info), 0);
}

} // namespace
} // namespace kickmere
