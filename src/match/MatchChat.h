// The chat line of a networked match: T opens it at the bottom of the match
// window, Enter sends what was typed as the chat window sends its lines,
// Escape closes it; while it is open the keys go to it, not to the discs.
// Lines that arrive show over the field for a few seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "players/FrameInput.h"

namespace kickmere {

struct ChatHeld;
struct ConnectionInfo;

constexpr double CHAT_SHOWN_SECONDS = 5.0;
constexpr size_t CHAT_SHOWN_LINES = 3;
// The longest line one may type, in bytes.
constexpr size_t MAX_TYPED_CHAT = 200;
// What the open line shows before the text typed.
const char* const CHAT_PROMPT = "Say: ";

// The launcher's chat, which the match borrows: how a kept chat message
// reads in the transcript, and how a typed line is sent. Unset, a match has
// no chat line.
struct MatchChatHooks {
    std::string (*lineOf)(ConnectionInfo& info, const ChatHeld& held) = nullptr;
    int32_t (*send)(ConnectionInfo& info, const std::string& typed) = nullptr;
};
extern MatchChatHooks matchChatHooks;

struct MatchChat {
    using Clock = std::chrono::steady_clock;
    struct Shown {
        std::string text;
        Clock::time_point until;
    };
    bool open = false;
    std::string typed;
    size_t heldSeen = 0; // the kept messages already looked at
    std::vector<Shown> shown;
    bool openKeyHeld = false;
    // Escape closed the line and is still down: it does not end the match.
    bool escapeHeld = false;

    // A key the line takes: Escape, Enter, Backspace, or a character.
    enum Key { Escape, Enter, Backspace, Character };
    // Before the frame's other use of its input: opens the line on T and,
    // while it is open, takes the typed keys (from nextKey) and clears the
    // input's keys. nextKey gives false when no key waits. Returns the result
    // of a send, DP_OK when nothing was sent.
    int32_t takeKeys(ConnectionInfo& info, FrameInput& input, bool (*nextKey)(Key* key, int* character));
    // Lines the match kept since the last look, and the ones whose time is up.
    void follow(ConnectionInfo& info, Clock::time_point now);
    // What the overlay shows: the lines, and the open line with its prompt.
    std::vector<std::string> shownLines() const;
    std::string openLine() const;
};

// Allegro's key buffer as the chat line reads it.
bool nextBufferedKey(MatchChat::Key* key, int* character);

} // namespace kickmere
