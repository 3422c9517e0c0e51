// The chat line of a networked match: what T, the typed keys, Enter and
// Escape do, and which lines show over the field for how long.
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "match/MatchChat.h"
#include "net/ConnectionInfo.h"

namespace kickmere {
namespace {

struct TypedKey {
    MatchChat::Key key;
    int character;
};
std::deque<TypedKey> waiting;
bool nextTypedKey(MatchChat::Key* key, int* character) {
    if (waiting.empty()) return false;
    *key = waiting.front().key;
    *character = waiting.front().character;
    waiting.pop_front();
    return true;
}

std::vector<std::string> sent;
int32_t recordSend(ConnectionInfo&, const std::string& typed) {
    sent.push_back(typed);
    return DP_OK;
}
std::string lineOfText(ConnectionInfo&, const ChatHeld& held) {
    return held.from == DPID_SYSMSG ? "" : std::string(held.bytes.begin(), held.bytes.end()) + "\r\n";
}

struct MatchChatTest : ::testing::Test {
    ConnectionInfo info;
    MatchChat chat;
    void SetUp() override {
        waiting.clear();
        sent.clear();
        matchChatHooks = MatchChatHooks{lineOfText, recordSend};
    }
    void TearDown() override { matchChatHooks = MatchChatHooks(); }
    FrameInput frame(std::initializer_list<GameKey> held) {
        FrameInput in;
        for (GameKey k : held) in.keys[k] = true;
        chat.takeKeys(info, in, nextTypedKey);
        return in;
    }
    void type(const std::string& text) {
        for (char c : text) waiting.push_back({MatchChat::Character, c});
    }
};

TEST_F(MatchChatTest, TOpensTheLineTheKeysGoToItAndEnterSendsIt) {
    type("xx"); // typed before T: not part of the line
    EXPECT_FALSE(frame({KeyT, KeyUp}).held(KeyUp));
    EXPECT_TRUE(chat.open);
    EXPECT_EQ(chat.openLine(), "Say: _");
    type("hi!");
    waiting.push_back({MatchChat::Backspace, 8});
    type("?");
    const FrameInput in = frame({KeyUp, KeyP, KeyT});
    for (int32_t k = NoKey + 1; k < GAME_KEY_COUNT; ++k) EXPECT_FALSE(in.held(k)) << k;
    EXPECT_EQ(chat.openLine(), "Say: hi?_");
    waiting.push_back({MatchChat::Enter, 13});
    frame({});
    EXPECT_FALSE(chat.open);
    EXPECT_EQ(sent, (std::vector<std::string>{"hi?"}));
    // Closed, the keys drive the discs again.
    EXPECT_TRUE(frame({KeyUp}).held(KeyUp));
    EXPECT_FALSE(chat.open);
}

TEST_F(MatchChatTest, EscapeClosesTheLineWithoutEndingTheMatchUntilItIsLetGo) {
    frame({KeyT});
    type("never sent");
    waiting.push_back({MatchChat::Escape, 27});
    EXPECT_FALSE(frame({KeyEscape}).held(KeyEscape));
    EXPECT_FALSE(chat.open);
    EXPECT_FALSE(frame({KeyEscape}).held(KeyEscape)); // still the same press
    EXPECT_FALSE(frame({}).held(KeyEscape));
    EXPECT_TRUE(frame({KeyEscape}).held(KeyEscape)); // a new press ends the match as ever
    EXPECT_TRUE(sent.empty());
    // Enter on an empty line sends nothing.
    frame({KeyT});
    waiting.push_back({MatchChat::Enter, 13});
    frame({});
    EXPECT_TRUE(sent.empty());
}

TEST_F(MatchChatTest, WithoutTheLaunchersChatThereIsNoLine) {
    matchChatHooks = MatchChatHooks();
    EXPECT_TRUE(frame({KeyT}).held(KeyT));
    EXPECT_FALSE(chat.open);
}

TEST_F(MatchChatTest, ArrivedLinesShowFiveSecondsThreeAtMostInTheirOrder) {
    const auto start = MatchChat::Clock::now();
    auto keep = [&](DPID from, const std::string& text) {
        ChatHeld held;
        held.from = from;
        held.bytes.assign(text.begin(), text.end());
        info.heldForChat.push(held);
    };
    keep(7, "anna>\tone");
    keep(DPID_SYSMSG, "a notice");
    chat.follow(info, start);
    EXPECT_EQ(chat.shownLines(), (std::vector<std::string>{"anna> one"}));
    for (const char* text : {"two", "three", "four"}) keep(8, text);
    chat.follow(info, start + std::chrono::seconds(1));
    EXPECT_EQ(chat.shownLines(), (std::vector<std::string>{"two", "three", "four"}));
    chat.follow(info, start + std::chrono::milliseconds(5900));
    EXPECT_EQ(chat.shownLines().size(), 3u);
    chat.follow(info, start + std::chrono::milliseconds(6100));
    EXPECT_TRUE(chat.shownLines().empty());
    // Nothing is taken off the queue: the chat window shows them all afterwards.
    EXPECT_EQ(info.heldForChat.messages.size(), 5u);
}

} // namespace
} // namespace kickmere
