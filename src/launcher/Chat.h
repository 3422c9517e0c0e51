// The chat window (dialog 101) shown after a networked match, and the message
// thread that turns chat messages and session notices into transcript lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "session/DirectPlay.h"

class Fl_Button;
class Fl_Input;
class Fl_Text_Buffer;
class Fl_Text_Display;
class Fl_Window;

namespace kickmere {

struct ChatHeld;
struct ConnectionInfo;

constexpr int ID_CHAT_TRANSCRIPT = 1000;
constexpr int ID_CHAT_INPUT = 1001;
constexpr int ID_CHAT_SEND = 1002;

// The chat message: a 32-bit type (0 = chat text), the text, a NUL, three zero bytes.
constexpr uint32_t CHAT_TEXT_TYPE = 0;
constexpr size_t CHAT_HEADER_SIZE = 4;
constexpr size_t CHAT_TRAILER_SIZE = 4;

const char* const UNKNOWN_PLAYER = "unknown";
const char* const HOST_NOTICE = "You have become the host\r\n";
// This machine went on apart from the others through an outage, and the
// session stayed with the other host: its match ended there.
const char* const SESSION_LOST_NOTICE = "The session was lost: this match went on apart from the others\r\n";

// What of another machine's texts is shown at most, in bytes.
constexpr size_t MAX_SHOWN_PLAYER_NAME = 64;
constexpr size_t MAX_SHOWN_CHAT_TEXT = 512;
// The transcript drops its oldest half when it grows past this many bytes.
constexpr int MAX_TRANSCRIPT_BYTES = 256 * 1024;

struct ChatWindow {
    Fl_Window* window = nullptr;
    Fl_Input* input = nullptr;
    Fl_Button* send = nullptr;
    Fl_Text_Display* transcript = nullptr;
    Fl_Text_Buffer* text = nullptr;
    ConnectionInfo* connection = nullptr;
    int result = -1;
    // Escape that was already down when the window opened closes nothing.
    bool escapeHeldAtOpen = false;

    void build();
    // Remembers the connection and becomes the window lines are posted to.
    void open(ConnectionInfo* info);
    void command(int id);
    // Puts a line at the end of the transcript.
    void addText(const std::string& line);
    std::string transcriptText() const;
    // Stops being the window lines go to, drops lines still pending, deletes the window.
    void destroy();
};

// The open chat window, or none; read by the message thread.
extern std::atomic<ChatWindow*> chatWindow;

// Hands a line to the chat window (posted, delivered on the main thread), or
// drops it when there is none.
void postChatText(std::string line);
// Delivers the posted lines to the chat window; runs on the main thread.
void deliverPostedChatText();
// Drops lines posted but not delivered.
void dropPostedChatText();

// The player's DPNAME block, or a failure code.
int32_t getPlayerName(DirectPlay* directPlay, DPID id, std::vector<uint8_t>* block);
// The transcript line for a chat text from a player.
int32_t formatChatLine(DirectPlay* directPlay, DPID id, const char* text, size_t length, std::string* line);
// The player's short name as the transcript shows it, or "unknown".
std::string shownPlayerName(DirectPlay* directPlay, DPID id);
std::string takeOverLine(const std::string& name);
// The line for a "player joined" or "player left" system message, or "" for
// any other message.
std::string playerNoticeLine(const uint8_t* message, size_t size);
std::string joinedLine(const char* shortName);
std::string leftLine(const char* shortName);
// The chat message for a text, n + 8 bytes.
std::vector<uint8_t> chatMessage(const std::string& text);

int32_t sendChatText(ChatWindow& chat, ConnectionInfo& info);
// The line typed over the match: sent as the chat window sends its lines,
// the sender's own line kept for the transcript in its order.
int32_t sendChatLineFromMatch(ConnectionInfo& info, const std::string& typed);
// The transcript line of a chat message the match kept; "" for a notice.
std::string chatLineOfHeld(ConnectionInfo& info, const ChatHeld& held);

// The transcript line of a chat message of size bytes from sender; false for
// anything but chat text.
bool chatMessageLine(ConnectionInfo& info, DPID sender, const uint8_t* message, size_t size, std::string* line);
// The thread's steps. A message of size bytes from sender.
void handleChatMessage(ConnectionInfo& info, DPID sender, const uint8_t* message, size_t size);
void handleSystemMessage(ConnectionInfo& info, const uint8_t* message, size_t size);
int32_t receiveMessages(ConnectionInfo& info);
// Turns what the match kept for the window into lines, oldest first.
void showHeldMessages(ConnectionInfo& info);
// Waits on quitEvent and queueFree (set once the match has returned and the
// chat window is open), then on quitEvent and the receive event. Ends on quitEvent.
int messageThread(ConnectionInfo* info, Event* quitEvent, Event* queueFree);

// Shows the chat window modally; its result (0 when it is closed).
int runChatDialog(ConnectionInfo& info, Event* queueFree);

} // namespace kickmere
