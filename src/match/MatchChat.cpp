/*
 * Runs the chat line once a frame: key presses become an edited UTF-8 string that goes out through
 * the send hook, and kept messages become short-lived lines for the overlay. takeKeys must see the
 * input before the match acts on it, because it blanks the keys that the line has consumed. follow
 * keeps its own position in the kept messages, so each is turned into text once.
 */
#include "match/MatchChat.h"

#include <allegro.h>

#include "net/ConnectionInfo.h"

namespace kickmere {

MatchChatHooks matchChatHooks;

namespace {
void appendUtf8(std::string& text, int c) {
    char bytes[8] = {};
    const int n = usetc(bytes, c);
    // A character that would pass the limit is dropped whole, so the text never ends in half a
    // sequence: at 199 bytes a two-byte character is refused, but a one-byte one still fits.
    if (text.size() + size_t(n) <= MAX_TYPED_CHAT) text.append(bytes, size_t(n));
}

// UTF-8 continuation bytes go first, then the lead byte: for C3 A9 the loop removes A9 and the
// last step C3.
void eraseLastCharacter(std::string& text) {
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty()) text.pop_back();
}

// A transcript line as the field shows it: one line, a space for the tab.
std::string onFieldLine(const std::string& line) {
    std::string shown;
    for (char c : line) {
        if (c == '\t') shown += ' ';
        else if (c != '\r' && c != '\n') shown += c;
    }
    return shown;
}
} // namespace

bool nextBufferedKey(MatchChat::Key* key, int* character) {
    if (!keypressed()) return false;
    int scancode = 0;
    *character = ureadkey(&scancode);
    if (scancode == KEY_ESC) *key = MatchChat::Escape;
    else if (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD) *key = MatchChat::Enter;
    else if (scancode == KEY_BACKSPACE) *key = MatchChat::Backspace;
    else *key = MatchChat::Character;
    return true;
}

int32_t MatchChat::takeKeys(ConnectionInfo& info, FrameInput& input, bool (*nextKey)(Key* key, int* character)) {
    if (!matchChatHooks.send) return DP_OK;
    int32_t code = DP_OK;
    // Both keys are read before input.keys is cleared, so a T still down from typing does not
    // reopen the line after Enter.
    const bool openKey = input.held(KeyT);
    const bool escapeDown = input.held(KeyEscape);
    if (!open && openKey && !openKeyHeld) {
        open = true;
        typed.clear();
        Key key;
        int character = 0;
        while (nextKey(&key, &character)) {
        } // the T itself and whatever came before it
        input.keys = {};
    } else if (open) {
        Key key;
        int character = 0;
        while (open && nextKey(&key, &character)) {
            if (key == Escape) {
                open = false;
                escapeHeld = true;
            } else if (key == Enter) {
                open = false;
                if (!typed.empty()) code = matchChatHooks.send(info, typed);
            } else if (key == Backspace) {
                eraseLastCharacter(typed);
            } else if (character >= ' ' && character != 0x7F) {
                appendUtf8(typed, character);
            }
        }
        input.keys = {};
    }
    openKeyHeld = openKey;
    // Escape stays hidden from the match up to and including the first frame that finds it
    // released.
    if (escapeHeld) {
        escapeHeld = escapeDown;
        input.keys[KeyEscape] = false;
    }
    return code;
}

void MatchChat::follow(ConnectionInfo& info, Clock::time_point now) {
    const std::deque<ChatHeld>& held = info.heldForChat.messages;
    for (; heldSeen < held.size(); ++heldSeen) {
        const std::string line = matchChatHooks.lineOf ? matchChatHooks.lineOf(info, held[heldSeen]) : "";
        if (line.empty()) continue;
        // Every line gets the same lifetime, so the oldest expires first and the trimming below
        // need only test the front.
        shown.push_back({onFieldLine(line),
                         now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(CHAT_SHOWN_SECONDS))});
    }
    while (!shown.empty() && (shown.size() > CHAT_SHOWN_LINES || shown.front().until <= now)) shown.erase(shown.begin());
}

std::vector<std::string> MatchChat::shownLines() const {
    std::vector<std::string> lines;
    for (const Shown& s : shown) lines.push_back(s.text);
    return lines;
}

std::string MatchChat::openLine() const { return open ? std::string(CHAT_PROMPT) + typed + "_" : ""; }

} // namespace kickmere
