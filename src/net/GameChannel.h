// The match's only path to the other machines: broadcast a game message, send
// one answer to one machine, take one waiting message out of the queue.
#pragma once

#include <cstdint>
#include <vector>

#include "net/ConnectionInfo.h"
#include "net/GameMessages.h"

namespace kickmere {

enum ReceiveStatus : int32_t {
    Received = 0,
    SystemMessage = 2,
    NoMessages = 3,
    InvalidObject = 4,
    GenericError = 5,
    TooShort = 6,
    Failed = 7,
    InvalidParams = 8,
    InvalidPlayer = 9,
};

// Messages shorter than this many bytes are reported as TooShort.
constexpr uint32_t SHORTEST_MESSAGE_BYTES = 4;

struct GameChannel {
    ConnectionInfo* connection = nullptr;
    // Bytes of the messages received so far, system messages included: what
    // the match takes off the wire, counted where it arrives.
    uint64_t bytesReceived = 0;

    int32_t bind(ConnectionInfo& info);
    // Unreliable, to every other player. Returns the session's result code: a
    // failed send ends the match, which is the caller's to do.
    int32_t send(const GameMessage& message);
    // Guaranteed, to one player only: the answer to that machine's request.
    // Returns the session's result code; the machine may have left already,
    // which is no reason to end the match.
    int32_t sendTo(DPID player, const GameMessage& message);
    // Unreliable, to one player only: what is sent again and again, so that
    // a lost one is soon followed by the next (a timed snapshot).
    int32_t sendUnreliableTo(DPID player, const GameMessage& message);
    // Guaranteed, to every other player: a notice nobody should miss.
    int32_t announce(const GameMessage& message);
    // Takes at most one waiting message into buffer (overwritten) and reports
    // its sender (DPID_SYSMSG for system messages) when sender is given.
    ReceiveStatus receive(GameMessage& buffer, DPID* sender = nullptr);
    // Sets the application's value that the session's listing carries
    // (user[3]); the session's result code.
    int32_t tellSession(uint32_t applicationValue);
    // The player of the machine that hosts the session now, or 0 when unknown.
    DPID sessionHost() const;
    // The session's players, lowest id first (this machine's among them);
    // empty when the session cannot say.
    std::vector<DPID> sessionPlayers() const;
    // Sleeps until a message arrives for this machine or ms milliseconds pass.
    void waitForMessage(int ms) const;
    DPID localPlayer() const { return connection ? connection->localPlayerId : 0; }
    // Keeps a received message that is the chat window's (a chat line or a
    // session notice) for the window to show once the match has returned;
    // game messages and anything the chat would pass over are not kept.
    void keepForChat(ReceiveStatus status, DPID from, const GameMessage& buffer);
    // Tells the chat window that a machine took over serving the match.
    void noteTakeOver(DPID player);
    int32_t sendWith(DPID player, uint32_t flags, const GameMessage& message);
};

// Whether a message reported with this status ends a drain: nothing more
// is waiting, or the queue cannot be read. An empty message does not.
bool drainEnds(ReceiveStatus status);

// The player a "player left" system message names, or 0 for any other message.
DPID departedPlayer(const GameMessage& systemMessage);
// Whether a system message says that this machine lost the session: it went
// on apart from the others, as a host of its own.
bool sessionLostNotice(const GameMessage& systemMessage);

} // namespace kickmere
