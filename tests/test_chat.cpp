// The chat window's lines, the chat message and the message thread, over loopback sessions.
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>

// GoogleTest first: the X headers FLTK brings define None.
#include <gtest/gtest.h>

#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Buffer.H>

#include "DirectPlayTestSupport.h"
#include "LauncherTestSupport.h"
#include "launcher/Chat.h"
#include "launcher/ConfigDialog.h"
#include "launcher/Controls.h"
#include "net/ConnectionInfo.h"
#include "net/GameChannel.h"
#include "net/GameMessages.h"

namespace kickmere {
namespace {

using testing::within;

// A hosted session with a named player, its chat window built (not shown) and open.
struct ChatTest : ::testing::Test {
    // Members are destroyed in reverse order, and that matters here: info holds a pointer to the
    // host's session and to its event, and the chat window is opened on info. Declaring the host
    // first keeps both alive until the other two are gone.
    testing::Peer host;
    ConnectionInfo info;
    ChatWindow chat;

    void SetUp() override {
        testing::useOwnDiscoveryPort();
        // A failed ASSERT leaves SetUp at once and GoogleTest then skips the test body, but
        // TearDown still runs, so destroy() can meet a window that was not built.
        ASSERT_EQ(host.host(GAME_APP_GUID, "Chat"), DP_OK);
        ASSERT_EQ(host.createPlayer("alice"), DP_OK);
        info.directPlay = host.dp;
        info.receiveEvent = &host.event;
        info.localPlayerId = host.id;
        chat.build();
        chat.open(&info);
    }
    void TearDown() override { chat.destroy(); }

    std::string transcript() {
        // Handlers and the message thread post their lines; the window's text changes on delivery.
        // Without this call the transcript read below could lack lines that were already posted.
        deliverPostedChatText();
        return chat.transcriptText();
    }
};

TEST(ChatMessage, IsTheTextBetweenATypeWordAndANulWithPadding) {
    // The size is 4 bytes of type, the text, then 4 zero bytes, with no rounding: the empty text
    // gives 4 + 0 + 4 = 8 bytes and "hi" gives 4 + 2 + 4 = 10.
    EXPECT_EQ(chatMessage(""), std::vector<uint8_t>(8, 0));
    const std::vector<uint8_t> hi = {0, 0, 0, 0, 'h', 'i', 0, 0, 0, 0};
    EXPECT_EQ(chatMessage("hi"), hi);
}

TEST_F(ChatTest, LinesAreFormattedAsTheTranscriptShowsThem) {
    std::string line;
    ASSERT_EQ(formatChatLine(host.dp, host.id, "hello there", 11, &line), DP_OK);
    // The formatted line ends in \r\n, while the transcript shows the same line with a bare \n.
    // Tests that read the window therefore expect \n, and those that call the formatting functions
    // directly expect \r\n.
    EXPECT_EQ(line, "alice>\thello there\r\n");
    EXPECT_EQ(joinedLine("bob"), "\"bob\" has joined\r\n");
    EXPECT_EQ(leftLine("bob"), "\"bob\" has left\r\n");
    EXPECT_EQ(joinedLine(nullptr), "\"unknown\" has joined\r\n");
    EXPECT_EQ(leftLine(""), "\"unknown\" has left\r\n");
    // An id that belongs to no player and a missing session give different error codes, which the
    // caller gets back in place of a line.
    EXPECT_EQ(formatChatLine(host.dp, 9999, "x", 1, &line), DPERR_INVALIDPLAYER);
    EXPECT_EQ(formatChatLine(nullptr, host.id, "x", 1, &line), DPERR_INVALIDOBJECT);
}

TEST_F(ChatTest, ReceivedChatMessagesBecomeLines) {
    struct Case {
        std::vector<uint8_t> message;
        const char* shown;
    };
    // Seven bytes with no NUL: the text then ends where the message ends, so the size handed over
    // has to bound the read.
    std::vector<uint8_t> noNul = {0, 0, 0, 0, 'a', 'b', 'c'};
    std::vector<uint8_t> stopsAtNul = {0, 0, 0, 0, 'a', 0, 'b', 0};
    std::vector<uint8_t> otherType = {1, 0, 0, 0, 'z', 0, 0, 0};
    // The 1 sits in the fourth byte. A handler that looked at the first byte alone would take this
    // for chat; the whole four-byte type word has to be zero.
    std::vector<uint8_t> highType = {0, 0, 0, 1, 'z', 0, 0, 0};
    // Three bytes cannot hold the type word, so the message has to be dropped before the type is
    // read.
    std::vector<uint8_t> shortOne = {0, 0, 0};
    // The \r and the \n become one space apiece, which gives "a", two spaces, "b". One message
    // thus stays one line in the transcript, whatever the sender put in it.
    std::vector<uint8_t> controls = {0, 0, 0, 0, 'a', '\r', '\n', 'b', 0};
    const Case cases[] = {
        {chatMessage("goal!"), "alice>\tgoal!\n"},
        {chatMessage(""), "alice>\t\n"},
        {noNul, "alice>\tabc\n"},
        {stopsAtNul, "alice>\ta\n"},
        {otherType, ""},
        {highType, ""},
        {shortOne, ""},
        {controls, "alice>\ta  b\n"},
    };
    for (const Case& c : cases) {
        // Empties the window's buffer so that a case is compared with its own line and not with
        // those of the cases before it.
        chat.text->text("");
        handleChatMessage(info, host.id, c.message.data(), c.message.size());
        EXPECT_EQ(transcript(), c.shown);
    }
}

TEST_F(ChatTest, LongTextsFromPeersAreCapped) {
    std::string line;
    const std::string longText(5000, 'y');
    ASSERT_EQ(formatChatLine(host.dp, host.id, longText.data(), longText.size(), &line), DP_OK);
    EXPECT_EQ(line, "alice>\t" + std::string(MAX_SHOWN_CHAT_TEXT, 'y') + "\r\n");
    // A cut never splits a character in two.
    const std::string accented = std::string(MAX_SHOWN_CHAT_TEXT - 1, 'a') + "\xC3\xA9";
    // The text is MAX_SHOWN_CHAT_TEXT + 1 bytes long and its last letter takes two of them. A cut
    // at the limit would fall between C3 and A9, so the letter goes as a whole and the result is
    // one byte shorter than the limit.
    ASSERT_EQ(formatChatLine(host.dp, host.id, accented.data(), accented.size(), &line), DP_OK);
    EXPECT_EQ(line, "alice>\t" + std::string(MAX_SHOWN_CHAT_TEXT - 1, 'a') + "\r\n");
}

// The one filter every text from another machine passes on its way to a
// terminal or a window.
TEST(ShownText, ControlsBecomeSpacesAndBrokenUtf8TheReplacementCharacter) {
    // U+FFFD takes three bytes in UTF-8, and maxBytes counts bytes of output, not input. "a\xFF"
    // at a limit of 3 would need 1 + 3 = 4 bytes, so "a" is left, while three C1 controls, six
    // bytes in, fit the same limit as three spaces. Some literals below are split in two because a
    // hex escape would otherwise swallow the digits after it.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string text;
        size_t maxBytes;
        std::string shown;
    } cases[] = {
        {"plain", "alice", 64, "alice"},
        {"C0 controls and ESC", "a\tb\r\nc\x1B[31m", 64, "a b  c [31m"},
        {"NUL inside", std::string("a\0b", 3), 64, "a b"},
        {"DEL", "a\x7F", 64, "a "},
        {"C1 CSI as UTF-8", "a\xC2\x9B" "31m", 64, "a 31m"},
        {"first and last C1", "\xC2\x80\xC2\x9F", 64, "  "},
        {"no-break space follows C1", "\xC2\xA0", 64, "\xC2\xA0"},
        {"letters, signs, emoji", "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80", 64,
         "J\xC3\xBCrgen \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"raw C1 byte", "a\x9B" "31m", 64, "a" + replacement + "31m"},
        {"Latin-1 letter", "J\xFCrgen", 64, "J" + replacement + "rgen"},
        {"overlong C1", "\xC1\x9B", 64, replacement + replacement},
        {"overlong slash", "\xE0\x80\xAF", 64, replacement + replacement + replacement},
        {"surrogate", "\xED\xA0\x80", 64, replacement + replacement + replacement},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 64, replacement + replacement + replacement + replacement},
        {"cut at the end", "ab\xE2\x82", 64, "ab" + replacement + replacement},
        {"capped", "abcdef", 4, "abcd"},
        {"a character that does not fit is left out whole", "a\xC3\xA9", 2, "a"},
        {"so is a replacement", "a\xFF", 3, "a"},
        {"a C1 control takes one byte shown", "\xC2\x9B\xC2\x9B\xC2\x9B", 3, "   "},
        {"empty", "", 64, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(shownText(c.text.data(), c.text.size(), c.maxBytes), c.shown) << c.what;
}

// A system message as the session service lays it out: the name's string after the record.
template <typename Record>
std::vector<uint8_t> notice(uint32_t type, const char* name, bool pointOutside = false) {
    // The count includes the closing NUL. With a null name it is 0: nothing follows the record and
    // shortName stays null.
    const size_t nameLength = name ? std::strlen(name) + 1 : 0;
    std::vector<uint8_t> bytes(sizeof(Record) + nameLength, 0);
    Record record{};
    record.type = type;
    record.name.shortName = nullptr;
    if (name) {
        std::memcpy(bytes.data() + sizeof(Record), name, nameLength);
        // The pointer leads into this vector's own storage. It stays good when the vector is
        // returned or moved, but a copy of the vector would still point at the storage of the
        // first one.
        record.name.shortName = reinterpret_cast<const char*>(bytes.data() + sizeof(Record));
    }
    static const char elsewhere[] = "intruder";
    // The name lies in valid memory but outside the message. The handler is expected to notice
    // that and show "unknown", neither this text nor the name stored behind the record.
    if (pointOutside) record.name.shortName = elsewhere;
    // The record is copied in last, once shortName has its final value; copied earlier, the bytes
    // would carry a null name.
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

TEST_F(ChatTest, SessionNoticesBecomeLines) {
    struct Case {
        std::vector<uint8_t> message;
        const char* shown;
    };
    const Case cases[] = {
        {notice<DPMSG_CREATEPLAYERORGROUP>(DPSYS_CREATEPLAYERORGROUP, "bob"), "\"bob\" has joined\n"},
        {notice<DPMSG_CREATEPLAYERORGROUP>(DPSYS_CREATEPLAYERORGROUP, nullptr), "\"unknown\" has joined\n"},
        {notice<DPMSG_DESTROYPLAYERORGROUP>(DPSYS_DESTROYPLAYERORGROUP, "bob"), "\"bob\" has left\n"},
        {notice<DPMSG_DESTROYPLAYERORGROUP>(DPSYS_DESTROYPLAYERORGROUP, nullptr), "\"unknown\" has left\n"},
        {notice<DPMSG_DESTROYPLAYERORGROUP>(DPSYS_DESTROYPLAYERORGROUP, "x", true), "\"unknown\" has left\n"},
        {notice<DPMSG_DESTROYPLAYERORGROUP>(0x12345678, "bob"), ""},
    };
    for (const Case& c : cases) {
        chat.text->text("");
        handleSystemMessage(info, c.message.data(), c.message.size());
        EXPECT_EQ(transcript(), c.shown);
    }
    EXPECT_EQ(info.isHost.load(), 0);
    // This notice is sent as its four-byte type alone, so the handler has to act on it without
    // expecting a full record behind the type. It both adds a line and sets isHost, which the
    // joins and departures above left at 0.
    const uint32_t hostType = DPSYS_HOST;
    uint8_t hostMessage[4];
    std::memcpy(hostMessage, &hostType, 4);
    handleSystemMessage(info, hostMessage, sizeof hostMessage);
    EXPECT_EQ(transcript(), "You have become the host\n");
    EXPECT_EQ(info.isHost.load(), 1);
}

// The same lines go to a server's standard output: nothing in a name may
// reach the terminal as a control.
TEST(PlayerNoticeLine, ShowsThePlayersNameFiltered) {
    const std::vector<uint8_t> joined =
        notice<DPMSG_CREATEPLAYERORGROUP>(DPSYS_CREATEPLAYERORGROUP, "b\xC2\x9B[2Jo\x1B]0;x\x07" "b\x9B");
    // Traced through the filter: C2 9B is one C1 control and becomes one space, ESC and BEL become
    // a space each, and the lone 9B at the end is broken UTF-8 and becomes U+FFFD. The printable
    // rest of the sequences, such as "[2J", stays as plain text.
    EXPECT_EQ(playerNoticeLine(joined.data(), joined.size()), "\"b [2Jo ]0;x b\xEF\xBF\xBD\" has joined\r\n");
}

TEST_F(ChatTest, SendPutsTheOwnLineFirstAndEmptiesTheInput) {
    testing::Peer guest;
    ASSERT_EQ(guest.join(GAME_APP_GUID), DP_OK);
    ASSERT_EQ(guest.createPlayer("bob"), DP_OK);
    // The guest's player becomes known to the host some time after createPlayer returns. Sending
    // before that could miss the guest, and the wait for the message further down would fail.
    ASSERT_TRUE(within(3000, [&] {
        std::vector<uint8_t> block;
        return succeeded(getPlayerName(host.dp, guest.id, &block));
    }));
    chat.input->value("nice one");
    EXPECT_EQ(sendChatText(chat, info), DP_OK);
    EXPECT_STREQ(chat.input->value(), "");
    // The host's queue is not read in this test, so the line can come from nowhere but
    // sendChatText itself.
    EXPECT_EQ(transcript(), "alice>\tnice one\n");
    testing::Peer::Received got;
    ASSERT_TRUE(within(3000, [&] {
        got = guest.receive();
        // The guest's queue can hold system notices as well; they are read and passed over until a
        // player's message comes.
        return got.code == DP_OK && got.from != DPID_SYSMSG;
    }));
    EXPECT_EQ(got.bytes, chatMessage("nice one"));
    // An empty line is still sent: eight bytes.
    EXPECT_EQ(sendChatText(chat, info), DP_OK);
    ASSERT_TRUE(within(3000, [&] {
        got = guest.receive();
        return got.code == DP_OK && got.from != DPID_SYSMSG;
    }));
    EXPECT_EQ(got.bytes, std::vector<uint8_t>(8, 0));
    EXPECT_EQ(transcript(), "alice>\tnice one\nalice>\t\n");
}

TEST_F(ChatTest, TheOwnLineStaysWhenTheSendFails) {
    chat.input->value("lost");
    host.dp->Close();
    std::string line;
    // With the session closed the name is still known locally or not at all.
    const int32_t code = sendChatText(chat, info);
    EXPECT_TRUE(failed(code));
    EXPECT_STREQ(chat.input->value(), "");
    const std::string shown = transcript();
    // The own line needs the player's name. The transcript is therefore checked just when the same
    // lookup still works after Close(); the error code and the emptied input are expected either
    // way.
    if (succeeded(formatChatLine(host.dp, host.id, "lost", 4, &line))) {
        EXPECT_EQ(shown, "alice>\tlost\n");
    }
}

TEST_F(ChatTest, LinesWithoutAWindowAreDropped) {
    // The line is posted while no window exists. It has to be dropped at that point, because a
    // line kept for later would turn up in the window opened next.
    chat.destroy();
    postChatText("gone\r\n");
    ChatWindow again;
    again.build();
    again.open(&info);
    deliverPostedChatText();
    EXPECT_EQ(again.transcriptText(), "");
    again.destroy();
    // Gives the fixture its window back, so that TearDown has one to destroy.
    chat.build();
    chat.open(&info);
}

TEST_F(ChatTest, TheThreadStaysOffTheQueueUntilItIsFreedAndEndsOnQuit) {
    testing::Peer guest;
    ASSERT_EQ(guest.join(GAME_APP_GUID), DP_OK);
    ASSERT_EQ(guest.createPlayer("bob"), DP_OK);
    Event quit, queueFree;
    // The thread works through pointers to these three objects, so they have to outlive it: quit
    // is set and the thread joined before the test returns.
    std::thread thread(messageThread, &info, &quit, &queueFree);
    // While the match would run, a chat message stays in the queue for it.
    const std::vector<uint8_t> message = chatMessage("during the match");
    ASSERT_EQ(guest.dp->Send(guest.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, message.data(), uint32_t(message.size())),
              DP_OK);
    testing::Peer::Received first;
    ASSERT_TRUE(within(3000, [&] {
        // Here the test reads the host's queue in the match's place. Had the thread taken the
        // message first, this wait would run out and the transcript would not be empty.
        first = host.receive();
        return first.code == DP_OK && first.from != DPID_SYSMSG;
    }));
    EXPECT_EQ(first.bytes, message);
    EXPECT_EQ(transcript(), "");
    // After the match: everything that arrives becomes a line.
    queueFree.set();
    const std::vector<uint8_t> after = chatMessage("after");
    ASSERT_EQ(guest.dp->Send(guest.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, after.data(), uint32_t(after.size())),
              DP_OK);
    EXPECT_TRUE(within(3000, [&] { return transcript().find("bob>\tafter\n") != std::string::npos; }));
    guest.dp->DestroyPlayer(guest.id);
    EXPECT_TRUE(within(3000, [&] { return transcript().find("\"bob\" has left\n") != std::string::npos; }));
    quit.set();
    thread.join();
}

TEST(MessageThread, EndsOnQuitWhenNoMatchRan) {
    ConnectionInfo info;
    Event quit, queueFree;
    // queueFree is not set here and info is left as constructed, so the thread has to notice quit
    // while it still waits for its turn at the queue.
    std::thread thread(messageThread, &info, &quit, &queueFree);
    quit.set();
    thread.join(); // bounded by ctest's time-out should it hang
    SUCCEED();
}

// A peer's empty message must not stay at the front of the queue and hide
// everything after it.
TEST_F(ChatTest, AnEmptyMessageFromAPeerDoesNotStopTheLinesAfterIt) {
    testing::Peer bob;
    ASSERT_EQ(bob.join(GAME_APP_GUID), DP_OK);
    ASSERT_EQ(bob.createPlayer("bob"), DP_OK);
    std::string shown;
    // Reads bob's join notice out of the queue before the next send. The number of rounds is
    // limited, so a notice that does not come ends in a failed check and not in a hang.
    for (int i = 0; i < 100 && shown.find("\"bob\" has joined") == std::string::npos; ++i) {
        host.event.waitFor(20);
        receiveMessages(info);
        shown = transcript();
    }
    ASSERT_NE(shown.find("\"bob\" has joined"), std::string::npos) << shown;
    // The empty message is the first one the next read finds.
    ASSERT_EQ(bob.dp->Send(bob.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, nullptr, 0), DP_OK);
    const std::vector<uint8_t> after = chatMessage("after");
    ASSERT_EQ(bob.dp->Send(bob.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, after.data(), uint32_t(after.size())), DP_OK);
    // Gives both messages time to arrive, so that the read finds the empty one with the chat
    // message already waiting behind it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (int i = 0; i < 100 && shown.find("bob>\tafter") == std::string::npos; ++i) {
        host.event.waitFor(20);
        EXPECT_EQ(receiveMessages(info), DP_OK);
        shown = transcript();
    }
    EXPECT_NE(shown.find("bob>\tafter"), std::string::npos) << shown;
}

// A received message as the game channel holds it: words, with a notice's
// name pointing into those words.
GameMessage asReceived(const std::vector<uint8_t>& bytes, size_t nameOffset) {
    // A word has two bytes and the division rounds up: 10 bytes make 5 words, and 11 make 6 with
    // the last byte left zero.
    GameMessage words((bytes.size() + 1) / 2, 0);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    // The copied shortName still points into the source vector, which may be a temporary. It is
    // replaced with the address of the same name inside the words, right behind the record. An
    // offset of 0 marks a message that carries no name.
    if (nameOffset) {
        const char* name = reinterpret_cast<const char*>(words.data()) + sizeof(DPMSG_DESTROYPLAYERORGROUP);
        std::memcpy(reinterpret_cast<uint8_t*>(words.data()) + nameOffset + offsetof(DPNAME, shortName), &name,
                    sizeof name);
    }
    return words;
}

TEST_F(ChatTest, WhatTheMatchKeptIsShownFirstAndInItsOrder) {
    GameChannel channel;
    channel.bind(info);
    GameMessage left = asReceived(notice<DPMSG_DESTROYPLAYERORGROUP>(DPSYS_DESTROYPLAYERORGROUP, "bob"),
                                  offsetof(DPMSG_DESTROYPLAYERORGROUP, name));
    channel.keepForChat(Received, host.id, asReceived(chatMessage("hi"), 0));
    channel.keepForChat(Received, host.id, encodeMove(8, PlayerMove())); // a game message: not kept
    channel.keepForChat(SystemMessage, DPID_SYSMSG, left);
    left.assign(left.size(), 0); // the match's buffer is reused for the next message
    channel.noteTakeOver(host.id);
    // Three entries: the chat text, bob's departure and the take-over. The move is not among them.
    ASSERT_EQ(info.heldForChat.messages.size(), 3u);
    showHeldMessages(info);
    EXPECT_EQ(transcript(), "alice>\thi\n\"bob\" has left\n\"alice\" has taken over the match\n");
    EXPECT_TRUE(info.heldForChat.empty());
}

TEST(ChatHeldQueue, IsBoundedLikeTheSessionsQueues) {
    ChatHeldQueue queue;
    ChatHeld line;
    line.bytes = chatMessage("x");
    size_t kept = 0;
    // push() reports whether it kept the entry, so the sum counts the accepted ones; the last 10
    // have to be refused.
    for (size_t i = 0; i < MAX_CHAT_HELD_MESSAGES + 10; ++i) kept += queue.push(line) ? 1 : 0;
    EXPECT_EQ(kept, MAX_CHAT_HELD_MESSAGES);
    ChatHeldQueue bytes;
    ChatHeld big;
    // One such entry fits, but two exceed the limit by a byte or two: with a limit of 100 they
    // would be 51 + 51 = 102.
    big.bytes.assign(MAX_CHAT_HELD_BYTES / 2 + 1, 0);
    EXPECT_TRUE(bytes.push(big));
    EXPECT_FALSE(bytes.push(big));
    bytes.pop();
    // Zero after one pop shows two things: the refused push added nothing to the byte count, and
    // pop() takes off the size of the entry it removes.
    EXPECT_EQ(bytes.bytes, 0u);
}

TEST_F(ChatTest, ALostSessionSaysSoAfterTheLinesBeforeIt) {
    GameChannel channel;
    channel.bind(info);
    channel.keepForChat(Received, host.id, asReceived(chatMessage("before"), 0));
    // Two 16-bit words are exactly the four bytes of the type, so this notice too has to be
    // recognised without a record behind it.
    GameMessage lost(2, 0);
    const uint32_t type = DPSYS_SESSIONLOST;
    std::memcpy(lost.data(), &type, sizeof type);
    EXPECT_TRUE(sessionLostNotice(lost));
    EXPECT_FALSE(sessionLostNotice(asReceived(chatMessage("before"), 0)));
    channel.keepForChat(SystemMessage, DPID_SYSMSG, lost);
    showHeldMessages(info);
    EXPECT_EQ(transcript(), "alice>\tbefore\nThe session was lost: this match went on apart from the others\n");
}

} // namespace
} // namespace kickmere

namespace kickmere {
namespace {

// bob in the host's session, known to the host.
void joinBob(testing::Peer& bob) {
    // ASSERT_EQ needs a function that returns void, and a failure leaves this helper alone: the
    // calling test goes on after it.
    ASSERT_EQ(bob.join(GAME_APP_GUID), DP_OK);
    ASSERT_EQ(bob.createPlayer("bob"), DP_OK);
}

TEST_F(ChatTest, LinesFromAPlayerWhoLeftBeforeTheWindowOpenedAreShownUnderItsName) {
    GameChannel channel;
    channel.bind(info);
    {
        testing::Peer bob;
        joinBob(bob);
        for (const char* text : {"one", "two", "three", "four", "five"}) {
            const std::vector<uint8_t> line = chatMessage(text);
            ASSERT_EQ(bob.dp->Send(bob.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, line.data(), uint32_t(line.size())),
                      DP_OK);
        }
        // The host's match reads its queue as it plays, keeping the chat's part.
        for (int i = 0; i < 100 && info.heldForChat.messages.size() < 6; ++i) {
            // The loop aims at six held entries: bob's join notice and his five texts.
            GameMessage buffer;
            DPID from = 0;
            const ReceiveStatus status = channel.receive(buffer, &from);
            // When the queue has nothing more for now, the loop waits for the event; otherwise the
            // message just read is offered to the chat's queue along with its status and sender.
            if (drainEnds(status)) host.event.waitFor(20);
            else channel.keepForChat(status, from, buffer);
        }
        // The host has stopped reading by now, so this departure stays in its queue, behind the
        // lines already held.
        ASSERT_EQ(bob.dp->DestroyPlayer(bob.id), DP_OK);
        bob.dp->Close();
    }
    // The departure waits in the queue: the window opens after bob has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Held lines go first because they are older than what is still in the queue; the other way
    // round, "has left" would stand above bob's own lines. Bob's player is gone at this point, yet
    // the lines still have to carry its name.
    showHeldMessages(info);
    for (int i = 0; i < 50 && transcript().find("has left") == std::string::npos; ++i) {
        host.event.waitFor(20);
        receiveMessages(info);
    }
    const std::string shown = transcript();
    // One search over the joined text checks the names, the order and that nothing stands between
    // the lines.
    EXPECT_NE(shown.find("bob>\tone\nbob>\ttwo\nbob>\tthree\nbob>\tfour\nbob>\tfive\n\"bob\" has left\n"),
              std::string::npos)
        << shown;
}

TEST_F(ChatTest, AMachineAskingForSeatsOrSendingMovesIsToldThisOneLeftTheMatchOnceASecond) {
    testing::Peer bob;
    joinBob(bob);
    ASSERT_TRUE(testing::knowsPlayer(host.dp, bob.id));
    const GameMessage request = encodeJoinRequest(2), move = encodeMove(8, PlayerMove());
    for (int i = 0; i < 20; ++i) {
        // Alternates the two kinds, ten of each, so a limit kept separately for requests and for
        // moves would show up as two answers.
        const GameMessage& m = i % 2 ? move : request;
        ASSERT_EQ(bob.dp->Send(bob.id, host.id, DPSEND_GUARANTEED, m.data(), uint32_t(m.size() * 2)), DP_OK);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The rounds are few and their waits short, so that they end well inside the second named in
    // the test's title; after it another answer would be allowed.
    for (int i = 0; i < 10; ++i) {
        receiveMessages(info);
        host.event.waitFor(10);
    }
    int told = 0;
    for (int i = 0; i < 30; ++i) {
        testing::Peer::Received r = bob.receive();
        if (r.code == DPERR_NOMESSAGES) {
            bob.event.waitFor(10);
            continue;
        }
        GameMessage words(r.bytes.size() / 2);
        std::memcpy(words.data(), r.bytes.data(), words.size() * 2);
        // Bob's queue can hold other messages too, so a message counts if it comes from the host's
        // player and reads as the leaving notice.
        if (r.from == host.id && readLeavingMatch(words)) ++told;
    }
    EXPECT_EQ(told, 1);
}

} // namespace
} // namespace kickmere
