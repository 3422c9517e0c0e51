/*
 * Carries game messages between the match and its DirectPlay session. Sends go through sendWith,
 * which turns words into bytes, and receive takes one message at a time off the session's queue,
 * sizing the caller's buffer to fit. Chat lines and session notices met on the way can be copied
 * into a bounded queue on the connection, which outlasts the received buffer. Without a bound
 * connection the sends return E_FAIL, receive returns InvalidObject, and the queries give 0 or an
 * empty list.
 */
#include "net/GameChannel.h"

#include <cstddef>
#include <cstring>
#include <thread>
#include <chrono>

namespace kickmere {

namespace {
// A size announcement is honoured this many times before the receive gives
// up on a queue whose front keeps changing under it.
constexpr int RESIZE_LIMIT = 8;

// Codes not listed here become Failed, the one status for which receive empties the buffer.
ReceiveStatus statusOfFailure(int32_t code) {
    switch (code) {
    case DPERR_NOMESSAGES: return NoMessages;
    case DPERR_INVALIDOBJECT: return InvalidObject;
    case DPERR_GENERIC: return GenericError;
    case DPERR_INVALIDPARAMS: return InvalidParams;
    case DPERR_INVALIDPLAYER: return InvalidPlayer;
    default: return Failed;
    }
}

bool keepsBufferOnFailure(ReceiveStatus status) { return status != Failed; }

// Copied out rather than cast, since the bytes need not be aligned for a 32-bit read. Fewer than
// four bytes give 0.
uint32_t typeOf(const uint8_t* bytes, size_t size) {
    uint32_t type = 0;
    if (size >= sizeof type) std::memcpy(&type, bytes, sizeof type);
    return type;
}

// The notice's name points into the buffer it was received into: point it
// into the kept copy instead (or at nothing, when it pointed elsewhere).
void pointNameIntoCopy(const GameMessage& received, std::vector<uint8_t>& copy, size_t nameOffset) {
    const size_t at = nameOffset + offsetof(DPNAME, shortName);
    // A copy too short to hold the whole pointer is left as it is.
    if (copy.size() < at + sizeof(const char*)) return;
    const char* name = nullptr;
    std::memcpy(&name, copy.data() + at, sizeof name);
    // Compared as integers, because the name may point outside the received buffer altogether. A
    // name 40 bytes into the received buffer ends up 40 bytes into the copy.
    const uintptr_t start = reinterpret_cast<uintptr_t>(received.data());
    const uintptr_t p = reinterpret_cast<uintptr_t>(name);
    const char* moved = nullptr;
    if (name && p >= start && p < start + copy.size())
        moved = reinterpret_cast<const char*>(copy.data() + (p - start));
    // Written back even when null, so that no pointer into the received buffer stays behind.
    std::memcpy(copy.data() + at, &moved, sizeof moved);
}

bool isChatLine(const GameMessage& m) { return m.size() >= 2 && m[0] == 0 && m[1] == 0; }
} // namespace

// A full queue turns the new message away and keeps the older ones; the limits cover both the
// count and the total bytes.
bool ChatHeldQueue::push(ChatHeld message) {
    if (messages.size() >= MAX_CHAT_HELD_MESSAGES || bytes + message.bytes.size() > MAX_CHAT_HELD_BYTES)
        return false;
    // Counted before the move, which would leave message.bytes empty.
    bytes += message.bytes.size();
    messages.push_back(std::move(message));
    return true;
}

// The queue must not be empty. The size is taken from the message moved out, so bytes keeps
// matching what is still queued.
ChatHeld ChatHeldQueue::pop() {
    ChatHeld front = std::move(messages.front());
    messages.pop_front();
    bytes -= front.bytes.size();
    return front;
}

bool drainEnds(ReceiveStatus status) {
    return status != Received && status != SystemMessage && status != TooShort;
}

// Must run before the buffer is reused: a notice's name still points into it.
void GameChannel::keepForChat(ReceiveStatus status, DPID from, const GameMessage& buffer) {
    if (!connection) return;
    const bool notice = status == SystemMessage;
    if (!notice && !(status == Received && isChatLine(buffer))) return;
    ChatHeld held;
    held.from = notice ? DPID_SYSMSG : from;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
    held.bytes.assign(bytes, bytes + buffer.size() * sizeof(uint16_t));
    if (notice) {
        const uint32_t type = typeOf(held.bytes.data(), held.bytes.size());
        if (type == DPSYS_CREATEPLAYERORGROUP)
            pointNameIntoCopy(buffer, held.bytes, offsetof(DPMSG_CREATEPLAYERORGROUP, name));
        if (type == DPSYS_DESTROYPLAYERORGROUP)
            pointNameIntoCopy(buffer, held.bytes, offsetof(DPMSG_DESTROYPLAYERORGROUP, name));
    }
    // Moved, not copied: the byte storage stays in place, so the name pointer set above still
    // leads into it.
    connection->heldForChat.push(std::move(held));
}

// Goes into the same queue as the chat lines, so it keeps its place among them.
void GameChannel::noteTakeOver(DPID player) {
    if (!connection) return;
    ChatHeld held;
    held.tookOver = player;
    connection->heldForChat.push(std::move(held));
}

// Only the address is kept, so info must outlive the channel's use of it.
int32_t GameChannel::bind(ConnectionInfo& info) {
    connection = &info;
    return 0;
}

int32_t GameChannel::sendWith(DPID player, uint32_t flags, const GameMessage& message) {
    if (!connection || !connection->directPlay) return E_FAIL;
    const uint32_t bytes = static_cast<uint32_t>(message.size() * sizeof(uint16_t));
    return connection->directPlay->Send(connection->localPlayerId, player, flags, message.data(), bytes);
}

int32_t GameChannel::send(const GameMessage& message) { return sendWith(DPID_ALLPLAYERS, 0, message); }

int32_t GameChannel::sendTo(DPID player, const GameMessage& message) {
    return sendWith(player, DPSEND_GUARANTEED, message);
}

int32_t GameChannel::sendUnreliableTo(DPID player, const GameMessage& message) {
    return sendWith(player, 0, message);
}

int32_t GameChannel::announce(const GameMessage& message) { return sendTo(DPID_ALLPLAYERS, message); }

int32_t GameChannel::tellSession(uint32_t applicationValue) {
    if (!connection || !connection->directPlay) return E_FAIL;
    DPSESSIONDESC2 desc;
    desc.user[3] = applicationValue;
    return connection->directPlay->SetSessionDesc(&desc, 0);
}

DPID GameChannel::sessionHost() const {
    if (!connection || !connection->directPlay) return 0;
    DPSESSIONDESC2 desc;
    if (failed(connection->directPlay->GetSessionDesc(&desc))) return 0;
    return desc.user[2];
}

namespace {
bool collectPlayer(DPID id, uint32_t, const DPNAME*, uint32_t, void* context) {
    static_cast<std::vector<DPID>*>(context)->push_back(id);
    return true;
}
} // namespace

std::vector<DPID> GameChannel::sessionPlayers() const {
    std::vector<DPID> players;
    // A failed enumeration may already have added some players; clearing them keeps a partial list
    // from passing for the whole session.
    if (connection && connection->directPlay &&
        failed(connection->directPlay->EnumPlayers(nullptr, collectPlayer, &players, 0)))
        players.clear();
    return players;
}

void GameChannel::waitForMessage(int ms) const {
    // Without an event the full time is slept, so a loop that polls through here still does not
    // spin.
    if (connection && connection->receiveEvent) connection->receiveEvent->waitFor(ms);
    else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ReceiveStatus GameChannel::receive(GameMessage& buffer, DPID* sender) {
    buffer.clear();
    if (!connection || !connection->directPlay) return InvalidObject;
    DirectPlay* dp = connection->directPlay;
    DPID from = 0, to = 0;
    uint32_t size = 0;
    uint16_t none = 0; // the session wants somewhere to write even when nothing fits
    // The buffer was just cleared, so this first call offers no room and serves to learn the size
    // of the waiting message.
    int32_t code = dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.empty() ? &none : buffer.data(), &size);
    for (int tries = 0; code == DPERR_BUFFERTOOSMALL && tries < RESIZE_LIMIT; ++tries) {
        // As many words as the message has bytes: twice what it needs, and a
        // message shorter than a word still gets a whole zero-filled word.
        buffer.assign(size, 0);
        code = dp->Receive(&from, &to, DPRECEIVE_ALL, buffer.empty() ? &none : buffer.data(), &size);
    }
    if (failed(code)) {
        // Still too small after the last retry counts as Failed, which ends a drain instead of
        // holding it here.
        const ReceiveStatus status = code == DPERR_BUFFERTOOSMALL ? Failed : statusOfFailure(code);
        if (!keepsBufferOnFailure(status)) buffer.clear();
        return status;
    }
    // Set only once a message was taken, a too-short one included; on failure the caller's value
    // stays as it was.
    if (sender) *sender = from;
    bytesReceived += size;
    if (size < SHORTEST_MESSAGE_BYTES) return TooShort;
    // Trims the oversized buffer to whole words: a 7-byte message was given 7 words and keeps 3,
    // its odd last byte dropped.
    buffer.resize(size / sizeof(uint16_t));
    return from == DPID_SYSMSG ? SystemMessage : Received;
}

// Looks at the type alone, so ask only about a message received as SystemMessage; a game message
// could begin with the same bytes.
bool sessionLostNotice(const GameMessage& m) {
    return typeOf(reinterpret_cast<const uint8_t*>(m.data()), m.size() * sizeof(uint16_t)) == DPSYS_SESSIONLOST;
}

DPID departedPlayer(const GameMessage& m) {
    // Only the part up to the end of the id has to be there, not the whole structure.
    constexpr size_t bytesNeeded = offsetof(DPMSG_DESTROYPLAYERORGROUP, id) + sizeof(DPID);
    if (m.size() * sizeof(uint16_t) < bytesNeeded) return 0;
    uint32_t type = 0;
    std::memcpy(&type, m.data(), sizeof type);
    if (type != DPSYS_DESTROYPLAYERORGROUP) return 0;
    DPID id = 0;
    std::memcpy(&id, reinterpret_cast<const unsigned char*>(m.data()) + offsetof(DPMSG_DESTROYPLAYERORGROUP, id),
                sizeof id);
    return id;
}

} // namespace kickmere
