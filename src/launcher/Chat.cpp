// The chat window and its transcript, the chat message, and the message thread
// that turns what arrives for the local player into transcript lines.
#include "launcher/Chat.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>

#include <FL/Fl.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Window.H>

#include "launcher/ConfigDialog.h"
#include "launcher/Controls.h"
#include "net/ConnectionInfo.h"
#include "net/GameMessages.h"

namespace kickmere {

std::atomic<ChatWindow*> chatWindow{nullptr};

namespace {
const char* const CAPTION = "DirectPlay Chat";
constexpr int WIDTH_UNITS = 223, HEIGHT_UNITS = 136;

// Lines posted to the window and not yet delivered. Posting wakes the main
// thread's event loop; the loop's owner drops what is left when it stops.
std::mutex postedMutex;
std::deque<std::string> posted;

void wakeToDeliver(void*) { deliverPostedChatText(); }

void onSend(Fl_Widget*, void* data) { static_cast<ChatWindow*>(data)->command(ID_CHAT_SEND); }

void onWindowClose(Fl_Widget*, void* data) {
    ChatWindow* chat = static_cast<ChatWindow*>(data);
    // Escape held down from the match repeats into this window: not a close.
    if (chat->escapeHeldAtOpen && Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    chat->command(IDCANCEL);
}

// Sees every event first, to notice the release of an Escape held at opening.
int watchEscapeRelease(int event, Fl_Window* window) {
    ChatWindow* chat = chatWindow.load();
    if (chat && event == FL_KEYUP && Fl::event_key() == FL_Escape) chat->escapeHeldAtOpen = false;
    return Fl::handle_(event, window);
}

uint32_t readWord(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The short name of the DPNAME at nameOffset in a block whose strings lie in
// the block too; false when there is none (or it points outside the block).
bool shortNameIn(const uint8_t* block, size_t size, size_t nameOffset, std::string* name) {
    if (size < nameOffset + sizeof(DPNAME)) return false;
    DPNAME record;
    std::memcpy(&record, block + nameOffset, sizeof record);
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t at = reinterpret_cast<uintptr_t>(record.shortName);
    if (!record.shortName || at < start || at >= start + size) return false;
    const size_t length = strnlen(record.shortName, start + size - at);
    if (length == 0) return false;
    *name = shownText(record.shortName, length, MAX_SHOWN_PLAYER_NAME);
    return true;
}

std::string nameOrUnknown(const char* shortName) {
    if (!shortName || !*shortName) return UNKNOWN_PLAYER;
    return shownText(shortName, strnlen(shortName, MAX_NAME_LENGTH), MAX_SHOWN_PLAYER_NAME);
}

// A machine told that this one left the match is told again at most this often.
constexpr auto LEFT_MATCH_REMINDER = std::chrono::seconds(1);
constexpr size_t MAX_TOLD_LEFT_MATCH = 64;

// A machine still asking this one for seats, or sending it moves, takes it
// for a machine in the match: it is told that this one left, so that it
// looks to the machine that serves the match now.
void answerMatchTraffic(ConnectionInfo& info, DPID sender, const uint8_t* message, size_t size) {
    GameMessage words(size / sizeof(uint16_t));
    if (!words.empty()) std::memcpy(words.data(), message, words.size() * sizeof(uint16_t));
    int32_t wanted = 0, seat = 0;
    PlayerMove move;
    if (!info.directPlay || (!readJoinRequest(words, &wanted) && !readMove(words, &seat, &move))) return;
    const auto now = std::chrono::steady_clock::now();
    std::vector<ToldLeftMatch>& told = info.toldLeftMatch;
    auto earlier = std::find_if(told.begin(), told.end(), [&](const ToldLeftMatch& t) { return t.machine == sender; });
    if (earlier != told.end() && now - earlier->at < LEFT_MATCH_REMINDER) return;
    if (earlier != told.end()) told.erase(earlier);
    if (told.size() >= MAX_TOLD_LEFT_MATCH) told.erase(told.begin());
    told.push_back({sender, now});
    const GameMessage leaving = encodeLeavingMatch();
    info.directPlay->Send(info.localPlayerId, sender, DPSEND_GUARANTEED, leaving.data(),
                          uint32_t(leaving.size() * sizeof(uint16_t)));
}

// The lines held for a sender that has left, under the name its departure
// notice gives, in their order.
void showLinesOfDeparted(ConnectionInfo& info, DPID departed, const std::string& name) {
    std::vector<ChatLineOfDeparted>& held = info.linesOfDeparted;
    for (const ChatLineOfDeparted& line : held)
        if (line.from == departed) postChatText(name + ">\t" + line.text + "\r\n");
    held.erase(std::remove_if(held.begin(), held.end(),
                              [departed](const ChatLineOfDeparted& l) { return l.from == departed; }),
               held.end());
}

std::string noticeLine(const uint8_t* message, size_t size, size_t nameOffset, const char* what) {
    std::string name;
    if (!shortNameIn(message, size, nameOffset, &name)) name = UNKNOWN_PLAYER;
    return "\"" + name + "\" " + what + "\r\n";
}
} // namespace

void postChatText(std::string line) {
    if (!chatWindow.load()) return;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        posted.push_back(std::move(line));
    }
    Fl::awake(wakeToDeliver, nullptr);
}

void deliverPostedChatText() {
    std::deque<std::string> lines;
    {
        std::lock_guard<std::mutex> lock(postedMutex);
        lines.swap(posted);
    }
    for (const std::string& line : lines)
        if (ChatWindow* chat = chatWindow.load()) chat->addText(line);
}

void dropPostedChatText() {
    std::lock_guard<std::mutex> lock(postedMutex);
    posted.clear();
}

void ChatWindow::build() {
    Fl_Group::current(nullptr);
    window = new Fl_Window(unitsAcross(WIDTH_UNITS), unitsDown(HEIGHT_UNITS), CAPTION);
    input = new Fl_Input(unitsAcross(7), unitsDown(115), unitsAcross(154), unitsDown(14));
    send = new Fl_Return_Button(unitsAcross(166), unitsDown(115), unitsAcross(50), unitsDown(14), "Send");
    transcript = new Fl_Text_Display(unitsAcross(7), unitsDown(7), unitsAcross(209), unitsDown(100));
    window->end();
    input->textsize(DIALOG_FONT_SIZE);
    send->labelsize(DIALOG_FONT_SIZE);
    transcript->textsize(DIALOG_FONT_SIZE);
    transcript->visible_focus(0);
    // The display is given the buffer once on screen: it measures with the display's fonts.
    text = new Fl_Text_Buffer;
    send->callback(onSend, this);
    window->callback(onWindowClose, this);
}

void ChatWindow::open(ConnectionInfo* info) {
    connection = info;
    chatWindow = this;
}

void ChatWindow::command(int id) {
    if (id == ID_CHAT_SEND && connection) sendChatText(*this, *connection);
    if (id == IDCANCEL) {
        result = 0;
        window->hide();
    }
}

void ChatWindow::addText(const std::string& line) {
    // The transcript breaks lines at "\n"; a carriage return would show as a mark.
    std::string shown;
    for (char c : line)
        if (c != '\r') shown += c;
    text->append(shown.c_str());
    if (text->length() > MAX_TRANSCRIPT_BYTES) {
        const int half = text->length() / 2;
        int cut = half;
        text->findchar_forward(half, '\n', &cut);
        text->remove(0, cut + 1);
    }
    if (transcript->buffer()) {
        transcript->insert_position(text->length());
        transcript->show_insert_position();
    }
}

std::string ChatWindow::transcriptText() const {
    char* all = text->text();
    std::string copy = all ? all : "";
    free(all);
    return copy;
}

void ChatWindow::destroy() {
    if (chatWindow.load() == this) chatWindow = nullptr;
    dropPostedChatText();
    if (transcript) transcript->buffer(nullptr);
    delete window;
    delete text;
    window = nullptr;
    text = nullptr;
}

int32_t getPlayerName(DirectPlay* directPlay, DPID id, std::vector<uint8_t>* block) {
    block->clear();
    if (!directPlay) return DPERR_INVALIDOBJECT;
    uint32_t size = 0;
    int32_t code = directPlay->GetPlayerName(id, nullptr, &size);
    if (code != DPERR_BUFFERTOOSMALL) return code;
    block->assign(size, 0);
    code = directPlay->GetPlayerName(id, block->data(), &size);
    if (failed(code)) block->clear();
    return code;
}

int32_t formatChatLine(DirectPlay* directPlay, DPID id, const char* text, size_t length, std::string* line) {
    std::vector<uint8_t> block;
    const int32_t code = getPlayerName(directPlay, id, &block);
    if (failed(code)) return code;
    std::string name;
    if (!shortNameIn(block.data(), block.size(), 0, &name)) name = UNKNOWN_PLAYER;
    *line = name + ">\t" + shownText(text, length, MAX_SHOWN_CHAT_TEXT) + "\r\n";
    return DP_OK;
}

std::string shownPlayerName(DirectPlay* directPlay, DPID id) {
    std::vector<uint8_t> block;
    std::string name;
    if (failed(getPlayerName(directPlay, id, &block)) || !shortNameIn(block.data(), block.size(), 0, &name))
        return UNKNOWN_PLAYER;
    return name;
}

std::string takeOverLine(const std::string& name) { return "\"" + name + "\" has taken over the match\r\n"; }

std::string joinedLine(const char* shortName) { return "\"" + nameOrUnknown(shortName) + "\" has joined\r\n"; }
std::string leftLine(const char* shortName) { return "\"" + nameOrUnknown(shortName) + "\" has left\r\n"; }

std::vector<uint8_t> chatMessage(const std::string& text) {
    std::vector<uint8_t> message(CHAT_HEADER_SIZE + text.size() + CHAT_TRAILER_SIZE, 0);
    // Type 0 (chat text) is already in place, as are the NUL and the padding.
    std::memcpy(message.data() + CHAT_HEADER_SIZE, text.data(), text.size());
    return message;
}

namespace {
int32_t sendChatMessage(ConnectionInfo& info, const std::vector<uint8_t>& message) {
    return info.directPlay->Send(info.localPlayerId, DPID_ALLPLAYERS, DPSEND_GUARANTEED, message.data(),
                                 uint32_t(message.size()));
}
} // namespace

int32_t sendChatText(ChatWindow& chat, ConnectionInfo& info) {
    const std::string typed = chat.input->value() ? chat.input->value() : "";
    std::string line;
    int32_t code = formatChatLine(info.directPlay, info.localPlayerId, typed.data(), typed.size(), &line);
    if (succeeded(code)) {
        // The sender's own line goes into its transcript before anything is sent.
        postChatText(line);
        code = sendChatMessage(info, chatMessage(typed));
    }
    chat.input->value("");
    return code;
}

int32_t sendChatLineFromMatch(ConnectionInfo& info, const std::string& typed) {
    if (!info.directPlay) return DPERR_INVALIDOBJECT;
    const std::vector<uint8_t> message = chatMessage(typed);
    // The sender's own line waits for the transcript among the lines the
    // match kept, in its place; it shows over the field as they do.
    ChatHeld own;
    own.from = info.localPlayerId;
    own.bytes = message;
    info.heldForChat.push(std::move(own));
    return sendChatMessage(info, message);
}

std::string chatLineOfHeld(ConnectionInfo& info, const ChatHeld& held) {
    std::string line;
    if (held.tookOver != 0 || held.from == DPID_SYSMSG) return "";
    return chatMessageLine(info, held.from, held.bytes.data(), held.bytes.size(), &line) ? line : "";
}

namespace {
// A chat message's text runs to its NUL, or to the message's end.
bool chatTextOf(const uint8_t* message, size_t size, const char** text, size_t* length) {
    if (size < CHAT_HEADER_SIZE || readWord(message) != CHAT_TEXT_TYPE) return false;
    *text = reinterpret_cast<const char*>(message + CHAT_HEADER_SIZE);
    const void* nul = std::memchr(*text, '\0', size - CHAT_HEADER_SIZE);
    *length = nul ? size_t(static_cast<const char*>(nul) - *text) : size - CHAT_HEADER_SIZE;
    return true;
}
} // namespace

bool chatMessageLine(ConnectionInfo& info, DPID sender, const uint8_t* message, size_t size, std::string* line) {
    const char* text = nullptr;
    size_t length = 0;
    return chatTextOf(message, size, &text, &length) &&
           succeeded(formatChatLine(info.directPlay, sender, text, length, line));
}

void handleChatMessage(ConnectionInfo& info, DPID sender, const uint8_t* message, size_t size) {
    if (size < CHAT_HEADER_SIZE) return;
    const char* text = nullptr;
    size_t length = 0;
    if (!chatTextOf(message, size, &text, &length)) {
        answerMatchTraffic(info, sender, message, size);
        return;
    }
    std::string line;
    const int32_t code = formatChatLine(info.directPlay, sender, text, length, &line);
    if (succeeded(code)) {
        postChatText(line);
    } else if (code == DPERR_INVALIDPLAYER && info.linesOfDeparted.size() < MAX_CHAT_HELD_MESSAGES) {
        // The sender left after sending it: its departure notice, which
        // follows, still names it.
        info.linesOfDeparted.push_back({sender, shownText(text, length, MAX_SHOWN_CHAT_TEXT)});
    }
}

std::string playerNoticeLine(const uint8_t* message, size_t size) {
    if (size < sizeof(DPMSG_GENERIC)) return "";
    DPMSG_GENERIC generic;
    std::memcpy(&generic, message, sizeof generic);
    if (generic.type == DPSYS_CREATEPLAYERORGROUP && size >= sizeof(DPMSG_CREATEPLAYERORGROUP))
        return noticeLine(message, size, offsetof(DPMSG_CREATEPLAYERORGROUP, name), "has joined");
    if (generic.type == DPSYS_DESTROYPLAYERORGROUP && size >= sizeof(DPMSG_DESTROYPLAYERORGROUP))
        return noticeLine(message, size, offsetof(DPMSG_DESTROYPLAYERORGROUP, name), "has left");
    return "";
}

void handleSystemMessage(ConnectionInfo& info, const uint8_t* message, size_t size) {
    if (size < sizeof(DPMSG_GENERIC)) return;
    DPMSG_GENERIC generic;
    std::memcpy(&generic, message, sizeof generic);
    if (generic.type == DPSYS_HOST) {
        info.isHost = 1;
        postChatText(HOST_NOTICE);
        return;
    }
    if (generic.type == DPSYS_SESSIONLOST) {
        postChatText(SESSION_LOST_NOTICE);
        return;
    }
    if (generic.type == DPSYS_DESTROYPLAYERORGROUP && size >= sizeof(DPMSG_DESTROYPLAYERORGROUP)) {
        DPMSG_DESTROYPLAYERORGROUP record;
        std::memcpy(&record, message, sizeof record);
        std::string name;
        if (!shortNameIn(message, size, offsetof(DPMSG_DESTROYPLAYERORGROUP, name), &name)) name = UNKNOWN_PLAYER;
        showLinesOfDeparted(info, record.id, name);
    }
    std::string line = playerNoticeLine(message, size);
    if (!line.empty()) postChatText(std::move(line));
}

namespace {
// A message received, or kept by the match, to the handler of its sender's kind.
void handleMessage(ConnectionInfo& info, DPID from, const uint8_t* message, size_t size) {
    if (size < CHAT_HEADER_SIZE) return;
    if (from == DPID_SYSMSG)
        handleSystemMessage(info, message, size);
    else
        handleChatMessage(info, from, message, size);
}
} // namespace

int32_t receiveMessages(ConnectionInfo& info) {
    if (!info.directPlay) return DPERR_INVALIDOBJECT;
    std::vector<uint8_t> buffer;
    for (;;) {
        uint32_t size = uint32_t(buffer.size());
        DPID from = 0, to = 0;
        int32_t code =
            info.directPlay->Receive(&from, &to, DPRECEIVE_ALL, buffer.empty() ? nullptr : buffer.data(), &size);
        if (code == DPERR_BUFFERTOOSMALL) {
            // A size that would not help would ask again for ever.
            if (size <= buffer.size()) return code;
            buffer.assign(size, 0);
            continue;
        }
        if (failed(code)) return code == DPERR_NOMESSAGES ? DP_OK : code;
        if (size > buffer.size()) size = uint32_t(buffer.size());
        handleMessage(info, from, buffer.data(), size);
    }
}

void showHeldMessages(ConnectionInfo& info) {
    while (!info.heldForChat.empty()) {
        const ChatHeld held = info.heldForChat.pop();
        if (held.tookOver != 0) {
            postChatText(takeOverLine(shownPlayerName(info.directPlay, held.tookOver)));
            continue;
        }
        handleMessage(info, held.from, held.bytes.data(), held.bytes.size());
    }
}

int messageThread(ConnectionInfo* info, Event* quitEvent, Event* queueFree) {
    // The match reads the queue until it returns; the thread stays off it.
    if (waitForEither(*quitEvent, *queueFree) != 1) return 0;
    // What the match kept for the window comes first, in its order.
    showHeldMessages(*info);
    if (!info->receiveEvent) {
        quitEvent->wait();
        return 0;
    }
    receiveMessages(*info); // whatever arrived after the match's last read
    while (waitForEither(*quitEvent, *info->receiveEvent) == 1) receiveMessages(*info);
    return 0;
}

int runChatDialog(ConnectionInfo& info, Event* queueFree) {
    if (!displayAvailable()) {
        reportNoDisplay("chat");
        return 0;
    }
    ChatWindow chat;
    chat.build();
    chat.open(&info);
    chat.escapeHeldAtOpen = Fl::get_key(FL_Escape) != 0;
    if (queueFree) queueFree->set();
    Fl_Window* window = chat.window;
    centreWindowOn(window, nullptr);
    window->set_modal();
    showGameWindow(window);
    chat.transcript->buffer(chat.text);
    const Fl_Event_Dispatch previous = Fl::event_dispatch();
    Fl::event_dispatch(watchEscapeRelease);
    while (window->shown()) Fl::wait();
    Fl::event_dispatch(previous);
    const int result = chat.result < 0 ? 0 : chat.result;
    chat.destroy();
    return result;
}

} // namespace kickmere
