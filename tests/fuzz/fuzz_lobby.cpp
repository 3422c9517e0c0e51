// The settings a lobby hands over and the connection data come from outside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "session/LobbySettings.h"

using namespace kickmere;

// Takes the input first as a settings text, then as raw connection data. Settings that parse must
// survive a trip through a connection block with names and address intact, and their formatted
// text must parse again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LobbySettings settings;
    if (parseLobbySettings(data, size, &settings) == DP_OK) {
        // Eight-byte elements align the block for DPLCONNECTION; adding 1 covers a remainder, so
        // 20 bytes get 3 elements.
        std::vector<uint64_t> block(connectionBlockSize(settings) / 8 + 1);
        writeConnectionBlock(settings, block.data());
        LobbySettings back;
        if (readConnectionBlock(*reinterpret_cast<DPLCONNECTION*>(block.data()), &back) != DP_OK) std::abort();
        if (back.playerName != settings.playerName || back.address != settings.address ||
            back.sessionName != settings.sessionName)
            std::abort();
        std::string text = formatLobbySettings(settings);
        LobbySettings again;
        if (parseLobbySettings(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &again) != DP_OK)
            std::abort();
    }
    std::string address;
    parseConnectionData(data, uint32_t(size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size), &address);
    return 0;
}
