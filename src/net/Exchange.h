// The join handshake and the per-frame move exchange of a networked match.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "net/GameChannel.h"
#include "net/GameMessages.h"
#include "players/Controller.h"
#include "players/Decision.h"
#include "players/FrameInput.h"
#include "world/World.h"

namespace kickmere {

constexpr int32_t SEATS_PER_JOIN = 2;
constexpr int JOIN_RESEND_POLLS = 100;
// How long the server waits each frame for the moves it lacks, in units of
// tickCount / motionScale.
constexpr double MOVE_WAIT_LIMIT = 0.15;

// The machine that was granted a seat. Only its moves drive that seat.
struct SeatHolder {
    int32_t seat = NONE;
    DPID machine = 0;
};

// The machines answered so far, so that a repeated request gets the same
// acceptance again instead of new seats.
struct Acceptance {
    DPID machine = 0;
    GameMessage message;
};

struct ServerExchange {
    JoinTerms terms; // remoteHumans grows with each grant; the World keeps freeSeats
    // Handed to every joining machine just before its acceptance, when the
    // match has limits; the match keeps the seconds played up to date.
    LimitsMessage limits;
    std::vector<SeatHolder> holders;
    std::vector<Acceptance> acceptances;
    std::vector<uint8_t> moveArrived; // one flag per player, made afresh each frame
    // The moves that arrived for each seat since its last decision, merged so
    // that the seat's player advances by exactly one decision per frame.
    std::vector<PlayerMove> pendingMoves;
    std::vector<uint8_t> movePending;
    std::vector<DPID> answeredThisFrame; // machines whose join request this frame has answered
    // Shown each system message the drain takes, while its buffer is valid
    // (the server with no screen reports joins and departures this way).
    void (*noticeHook)(void* context, const GameMessage& systemMessage) = nullptr;
    void* noticeContext = nullptr;

    // The machine holding a seat, or 0.
    DPID holderOf(int32_t seat) const;
};

struct ClientExchange {
    std::vector<int32_t> ownSeats;
    PlayerMove lastMove;
    DPID server = 0; // the machine that accepted the join; snapshots come only from it
    // The server's limits and clock, when it has sent them; fresh until the
    // match has taken the clock.
    LimitsMessage limits;
    bool limitsFresh = false;
    // The server's match has ended at a limit with this result.
    std::vector<int32_t> result;
    bool resultHeard = false;
};

// Everything one frame's move phase works on.
struct MoveScene {
    World& world;
    std::vector<Controller>& controllers;
    double motionScale;
    const std::atomic<double>& ticks;
    const FrameInput& input; // this machine's keys and mouse for the frame
};

// How a join ended. Only Joined lets the match go on; the rest end it calmly.
enum JoinResult : int32_t {
    Joined = 0,
    Abandoned,  // the player gave up waiting
    Refused,    // the server has no seats left
    SendFailed, // the session would not take the request
};

// Asked between polls: whether the player gave up waiting for the server.
using GiveUpAsked = bool (*)();

// Asks for seats until the server accepts, refuses or the player gives up;
// on Joined, fills terms and the client's seats.
JoinResult joinMatch(GameChannel& channel, ClientExchange& client, JoinTerms* terms, GiveUpAsked giveUp);

// Returns the session's result code for the send.
int32_t broadcastSnapshot(GameChannel& channel, const World& world);

// The server's move phase: decides every locally driven player, then waits up
// to the move-wait limit for the seats held by other machines, answering join
// requests and noticing machines that left.
void runServerMoves(ServerExchange& server, GameChannel& channel, MoveScene scene);

// The client's device sides, in the order in which its seats take devices.
struct DeviceSides {
    int32_t keypad = 0;
    int32_t keyboard = 0;
    int32_t mouse = 0;
};

// The client's move phase: decides and sends a move for each of its seats, then
// applies the snapshots waiting from the server. Returns the result code of
// the first send that failed (the phase stops there), else DP_OK.
int32_t runClientMoves(ClientExchange& client, GameChannel& channel, MoveScene scene, DeviceSides sides);

// Merges b into a: an action taken in either is taken once.
PlayerMove mergeMoves(const PlayerMove& a, const PlayerMove& b);

// The server's handling of single messages, for the drain and for tests.
void handleJoinRequest(ServerExchange& server, GameChannel& channel, MoveScene scene, DPID from,
                       int32_t seatsWanted);
void handleMove(ServerExchange& server, MoveScene scene, DPID from, int32_t seat, const PlayerMove& move);
// The seats of a machine that left go to the computer, as chasers.
void handleDeparture(ServerExchange& server, MoveScene scene, DPID machine);

// A snapshot from the server: grows the client's world to the server's player
// count (within the controller list) and applies it. False when passed over.
bool takeSnapshot(MoveScene scene, const GameMessage& message);

} // namespace kickmere
