// The chat's readers with the bytes chosen by the fuzzer: a chat message from
// a player, a session notice, and the same kept by the match for the window
// (with its name moved into the kept copy) and shown later. None may read
// past the message or follow a name that points outside it.
//
// Input: byte 0 picks the reader, the rest is the message.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "launcher/Chat.h"
#include "net/ConnectionInfo.h"
#include "net/GameChannel.h"

using namespace kickmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static DirectPlay* dp = [] {
        DirectPlay* object = nullptr;
        createDirectPlay(&object); // not in a session: every name is unknown
        return object;
    }();
    ConnectionInfo info;
    info.directPlay = dp;
    info.localPlayerId = 1;
    const uint8_t* message = data + 1;
    const size_t length = size - 1;
    switch (data[0] % 3) {
    case 0:
        handleChatMessage(info, 2, message, length);
        break;
    case 1:
        handleSystemMessage(info, message, length);
        break;
    default: {
        // As the match holds it: whole words, names pointing into them.
        GameMessage words((length + 1) / 2, 0);
        if (length) std::memcpy(words.data(), message, length);
        GameChannel channel;
        channel.bind(info);
        channel.keepForChat(SystemMessage, DPID_SYSMSG, words);
        channel.keepForChat(Received, 2, words);
        channel.noteTakeOver(2);
        showHeldMessages(info);
        if (!info.heldForChat.empty()) __builtin_trap();
    }
    }
    info.isHost = 0;
    return 0;
}
