// The match's only path to the other machines: broadcast a game message, send
// one answer to one machine, take one waiting message out of the queue.
#pragma once

#include <cstdint>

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
    // Takes at most one waiting message into buffer (overwritten) and reports
    // its sender (DPID_SYSMSG for system messages) when sender is given.
    ReceiveStatus receive(GameMessage& buffer, DPID* sender = nullptr);
    // The player of the machine that hosts the session now, or 0 when unknown.
    DPID sessionHost() const;
};

// The player a "player left" system message names, or 0 for any other message.
DPID departedPlayer(const GameMessage& systemMessage);

} // namespace kickmere
