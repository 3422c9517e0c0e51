// A lobby launch that cannot get memory for the settings block fails with
// E_OUTOFMEMORY and leaves nothing behind. (One process reads its lobby
// settings once, so this is a program of its own.)
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "launcher/Lobby.h"
#include "session/LobbyLaunch.h"
#include "session/LobbySettings.h"
#include "net/ConnectionInfo.h"

namespace {
std::atomic<bool> refuseArrays{false};
} // namespace

// The allocation the lobby launch makes for its block; refused on demand.
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (refuseArrays.load()) return nullptr;
    return std::malloc(size ? size : 1);
}

namespace kickmere {
namespace {

TEST(LobbyLaunchMemory, AnAllocationFailureIsOutOfMemoryAndLeavesTheConnectionAlone) {
    LobbySettings settings;
    settings.sessionName = "No room";
    settings.playerName = "erin";
    const int fd = createSettingsDescriptor(formatLobbySettings(settings));
    ASSERT_GE(fd, 0);
    setenv(LOBBY_FD_VARIABLE, std::to_string(fd).c_str(), 1);
    ConnectionInfo info;
    refuseArrays = true;
    const int32_t code = connectFromLobby(info);
    refuseArrays = false;
    EXPECT_EQ(code, E_OUTOFMEMORY);
    EXPECT_EQ(info.directPlay, nullptr);
    EXPECT_EQ(info.localPlayerId, 0u);
}

} // namespace
} // namespace kickmere
