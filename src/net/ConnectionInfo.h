// The open session the launcher hands to the match. The launcher owns the one
// instance for the whole run; the match only borrows it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "net/GameMessages.h"
#include "session/DirectPlay.h"

namespace kickmere {

// A message the match took off the queue that belongs to the chat window: a
// chat line or a session notice, as received; or a notice of the match's own
// that a machine took over serving the match (tookOver names its player).
struct ChatHeld {
    DPID from = 0; // DPID_SYSMSG for a session notice
    std::vector<uint8_t> bytes;
    DPID tookOver = 0;
};

// Kept for the chat window while the match runs; beyond these the newest are
// dropped, as the session drops what its full queue cannot take.
constexpr size_t MAX_CHAT_HELD_MESSAGES = 1024;
constexpr size_t MAX_CHAT_HELD_BYTES = 1u << 20;

struct ChatHeldQueue {
    std::deque<ChatHeld> messages;
    size_t bytes = 0;

    // False when the queue is full and the message was dropped.
    bool push(ChatHeld message);
    bool empty() const { return messages.empty(); }
    ChatHeld pop();
};

// A chat line whose sender the session no longer names: shown under the name
// that sender's departure notice carries, just before the notice's own line.
struct ChatLineOfDeparted {
    DPID from = 0;
    std::string text;
};

// A machine that was told this machine has left the match, and when.
struct ToldLeftMatch {
    DPID machine = 0;
    std::chrono::steady_clock::time_point at;
};

struct ConnectionInfo {
    DirectPlay* directPlay = nullptr; // the open session, or none
    Event* receiveEvent = nullptr;    // signalled whenever a message for the local player arrives
    DPID localPlayerId = 0;
    // Non-zero when this machine hosts; the message thread sets it when the
    // session makes this machine the host.
    std::atomic<int32_t> isHost{0};
    // Written by the match while it runs, read by the message thread only
    // once the match has returned (the queue's one reader at a time).
    ChatHeldQueue heldForChat;
    // Written by the match when the server refused its join: what the
    // launcher tells the player.
    JoinRefusal joinRefusal;
    // The chat window's message thread's own, once the match has returned.
    std::vector<ChatLineOfDeparted> linesOfDeparted;
    std::vector<ToldLeftMatch> toldLeftMatch;
};

} // namespace kickmere
