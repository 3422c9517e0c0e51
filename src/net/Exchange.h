// The join handshake and the per-frame move exchange of a networked match.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

#include "net/ClientView.h"
#include "net/GameChannel.h"
#include "net/GameMessages.h"
#include "players/Controller.h"
#include "players/Decision.h"
#include "players/FrameInput.h"
#include "players/Step.h"
#include "session/MatchRoom.h"
#include "world/World.h"

namespace kickmere {

constexpr int32_t SEATS_PER_JOIN = 2;
// A joining machine asks again this often until it is answered (at most 10
// requests a second), and between requests sleeps until a message arrives,
// looking at most this long apart whether the player gave up.
constexpr auto JOIN_RESEND_INTERVAL = std::chrono::milliseconds(100);
constexpr int JOIN_LOOK_MS = 20;
// A join that hears no answer for this long gives up: nobody serves the
// match there any more (its host left it alone), or the link is down.
constexpr auto JOIN_ANSWER_LIMIT = std::chrono::seconds(10);
// The server's move wait looks at an empty queue again and again for this
// long after the last message it took (a move is usually that close behind),
// then sleeps for a message at most MOVE_WAIT_SLEEP_MS at a time.
constexpr auto MOVE_WAIT_SPIN = std::chrono::microseconds(200);
constexpr int MOVE_WAIT_SLEEP_MS = 1;
// How long the server waits each frame for the moves it lacks, in units of
// tickCount / motionScale; and, whatever the frame rate, at most this long.
constexpr double MOVE_WAIT_LIMIT = 0.15;
constexpr auto MOVE_WAIT_WALL_LIMIT = std::chrono::milliseconds(20);
// A machine that has sent no move for this long has its seats driven by the
// computer, as chasers, until its next move.
constexpr auto SILENT_MACHINE_TIME = std::chrono::seconds(1);
// The most messages one drain reads, so that a machine sending faster than
// this one reads cannot hold a frame; the rest wait for the next frame.
constexpr int DRAIN_BATCH = 1024;
// At a rate, a machine's moves are taken at most MOVE_RATE_SLACK times the
// rate a second per seat it holds, with a burst of MOVE_BURST_PERIODS
// periods' moves on top; the moves beyond are clipped, not obeyed.
constexpr double MOVE_RATE_SLACK = 2.0;
constexpr double MOVE_BURST_PERIODS = 8.0;
// A move's number is taken at most this far ahead of the last one taken,
// beyond what the rate allows in the time between: a number far ahead is
// clipped to that, so that it cannot make the seat's later moves look old.
constexpr uint32_t MOVE_NUMBER_SLACK = 8;

using ExchangeClock = std::chrono::steady_clock;

// Holds a sender to rate messages a second, whatever the frame rate: due on
// the first frame of each period, and a frame late never makes two due at
// once. A rate of 0 is due every frame: the classic exchange.
struct NetPacer {
    int32_t rate = 0;
    ExchangeClock::time_point next{};

    bool due(ExchangeClock::time_point now);
};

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

// What the server knows of a machine that holds seats.
struct MachineHeard {
    DPID machine = 0;
    ExchangeClock::time_point lastMove;
    // Its moves missed a frame's whole wait: not waited for until one arrives.
    bool waitedOut = false;
    // Nothing from it for SILENT_MACHINE_TIME: its seats play as chasers.
    bool silent = false;
    // It asked for timed snapshots, or sent numbered moves.
    bool timed = false;
    // The moves it may still send before its rate clips them, as of tokensAt.
    double moveTokens = 0;
    ExchangeClock::time_point tokensAt{};
};

// The latest numbered move taken for a seat.
struct SeatNumbering {
    uint32_t number = 0;
    bool heard = false;
    ExchangeClock::time_point at{};
};

// MATCH_ROOM_TOLD (session/MatchRoom.h): what the host tells in user[3].
bool matchHasRoomFor(uint32_t roomValue, int32_t seats);

// The sides a joining machine asked for before its join request.
struct SideWish {
    DPID machine = 0;
    std::vector<int32_t> sides; // counted from 1, one per seat
};

struct ServerExchange {
    // Snapshots a second, and the moves a client is told to send as often;
    // 0: the classic exchange (a snapshot every frame, each frame waits for
    // the moves it lacks). Above 0 the server waits for nobody: each remote
    // seat keeps its latest move, decided with every frame until the next.
    int32_t netRate = 0;
    NetPacer snapshots;
    JoinTerms terms; // remoteHumans counts the players added for joiners; the World keeps freeSeats
    // Handed to every joining machine just before its acceptance, when the
    // match has limits; the match keeps the seconds played up to date.
    LimitsMessage limits;
    std::vector<SeatHolder> holders;
    std::vector<MachineHeard> machines;
    // Seats of machines that departed, oldest first: a joiner gets these
    // before any new seat, so that a player who dropped comes back to them.
    std::vector<int32_t> freedSeats;
    std::vector<Acceptance> acceptances;
    std::vector<uint8_t> moveArrived; // one flag per player, made afresh each frame
    // The moves that arrived for each seat since its last decision, merged so
    // that the seat's player advances by exactly one decision per frame.
    std::vector<PlayerMove> pendingMoves;
    std::vector<uint8_t> movePending;
    std::vector<SeatNumbering> numbering; // per player: what its timed snapshots say
    ExchangeClock::time_point clockStart{}; // the time timed snapshots count from, once the first is sent
    std::vector<DPID> answeredThisFrame; // machines whose join request this frame has answered
    std::vector<SideWish> sideWishes;
    std::vector<SeatSide> chosenSides; // the seats given the side their joiner asked for
    bool sessionLost = false; // the session says this machine played apart from the others
    uint32_t roomTold = 0;    // the room last told to the session
    // Shown each system message the drain takes, while its buffer is valid
    // (the server with no screen reports joins and departures this way).
    void (*noticeHook)(void* context, const GameMessage& systemMessage) = nullptr;
    void* noticeContext = nullptr;

    // The machine holding a seat, or 0.
    DPID holderOf(int32_t seat) const;
    MachineHeard* machineHeard(DPID machine);
};

struct ClientExchange {
    int32_t seatsWanted = SEATS_PER_JOIN; // what the join asks for
    // The server's rate, as it said before its acceptance; 0 (a server that
    // said none) sends a move per seat every frame.
    int32_t netRate = 0;
    NetPacer moves;
    // Per own seat (in ownSeats' order), the frames' moves since the last
    // send, merged, so that a kick made between two sends still goes.
    std::vector<PlayerMove> unsentMoves;
    std::vector<uint8_t> unsentHeld;
    std::vector<int32_t> ownSeats;
    PlayerMove lastMove;
    JoinRefusal refusal; // why the server refused the join, as far as it said
    DPID server = 0; // the machine serving the match; snapshots come only from it
    // The first player that the server added for a joining machine (the
    // players before it are the server's own set-up).
    int32_t firstAddedSeat = 0;
    int32_t serverFreeSeats = NONE; // as the latest snapshot gave them
    // Seats other machines were heard moving, first heard first: the other
    // machines in the match, should this one have to serve it.
    std::vector<SeatHolder> otherSeats;
    std::vector<DPID> leftMatch; // machines known to have left the match
    bool takeOver = false;       // the server left, and this machine is next in line
    bool sessionLost = false;    // the session says this machine played apart from the others
    // The server's limits and clock, when it has sent them; fresh until the
    // match has taken the clock.
    LimitsMessage limits;
    bool limitsFresh = false;
    // The server's match has ended at a limit with this result.
    std::vector<int32_t> result;
    bool resultHeard = false;
    // The sides this machine's seats ask for, sent before its join request,
    // and the seats whose side a joiner chose, as the server said.
    std::vector<int32_t> wantedSides;
    std::vector<SeatSide> seatSides;
    // Whether this machine asks a server that tells a rate for timed
    // snapshots (it does unless its own rate is 0), and the server asked.
    bool asksTimed = false;
    DPID askedOf = 0;
    // The number of the next send of moves; moves are numbered once timed
    // snapshots come, and the view then draws the match.
    uint32_t nextNumber = 1;
    ClientView view;
};

// The client's device sides, in the order in which its seats take devices.
struct DeviceSides {
    int32_t keypad = 0;
    int32_t keyboard = 0;
    int32_t mouse = 0;
    KeyBindings keys; // the keys this machine's key-set humans play on
    int32_t gamepad = 0;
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
    Unanswered, // nobody answered within JOIN_ANSWER_LIMIT
};

// Asked between polls: whether the player gave up waiting for the server.
using GiveUpAsked = bool (*)();

// The machine that serves the match as the session's membership says: the
// lowest-id player of the session not known to have left the match (the
// session's host while it plays, then the successor every machine computes
// alike). Sending snapshots or answers makes no machine the server. This
// machine itself counts only when asked (a joiner cannot serve); 0 when no
// player qualifies.
DPID servingMachine(const ClientExchange& client, const GameChannel& channel, bool countSelf);

// Asks for seats until the server accepts, refuses, the player gives up or
// JOIN_ANSWER_LIMIT passes without an answer; on Joined, fills terms and the
// client's seats, on Refused the client's refusal. Answers count only from
// servingMachine; a machine that says it left the match counts no longer.
JoinResult joinMatch(GameChannel& channel, ClientExchange& client, JoinTerms* terms, GiveUpAsked giveUp);

// The seats a machine that asks now could be granted: the departed seats,
// or the new seats the strict free-seat test allows, whichever are more.
int32_t seatsOpenToJoin(const ServerExchange& server, const World& world);
// Tells the session the room the match has when it changed (the session's
// host only: anywhere else the session refuses it, and nothing changes).
void tellMatchRoom(ServerExchange& server, GameChannel& channel, const World& world);

// Returns the session's result code for the send.
int32_t broadcastSnapshot(GameChannel& channel, World& world);
// The snapshot of the frame: the classic one to everyone while no machine
// asked for timed ones; else a timed one to each machine that asked and the
// classic one to each other machine. The world's random number is drawn once
// either way.
int32_t sendSnapshots(ServerExchange& server, GameChannel& channel, World& world);

// The server's move phase: waits up to the move-wait limits for the seats held
// by other machines, answering join requests and noticing machines that left
// or fell silent, then decides every locally driven player and each remote
// seat whose move came. The match itself gathers the moves and hands them to
// its step (players/Step.h); this is that step's decisions alone.
void runServerMoves(ServerExchange& server, GameChannel& channel, MoveScene scene);

// The server's wait for moves as runServerMoves makes it, deciding nobody:
// the moves that came wait in pendingMoves for the frame's step.
void gatherServerMoves(ServerExchange& server, GameChannel& channel, MoveScene scene);
// The seats the server's step decides (those this machine drives, and each
// remote seat whose move came) and the remote seats' moves; the pending moves
// are handed over and emptied.
void takeServerSeatMoves(ServerExchange& server, const std::vector<Controller>& controllers, size_t players,
                         std::vector<uint8_t>* deciding, std::vector<PlayerMove>* moves);

// The client's move phase: decides and sends a move for each of its seats, then
// applies the snapshots waiting from the server. Returns the result code of
// the first send that failed (the phase stops there), else DP_OK. Sets
// takeOver when the server has left and this machine is to serve the match.
int32_t runClientMoves(ClientExchange& client, GameChannel& channel, MoveScene scene, DeviceSides sides);

// Merges b into a: an action taken in either is taken once.
PlayerMove mergeMoves(const PlayerMove& a, const PlayerMove& b);

// One message the server's drain took, of any kind (a system message too).
void handleServerMessage(ServerExchange& server, GameChannel& channel, MoveScene scene, ReceiveStatus status,
                         DPID from, const GameMessage& message);
// One message the client's drain took: snapshots, limits and the result from
// the server only; leaving notices and departures, which may make this
// machine next in line (takeOver); other machines' moves.
void handleClientMessage(ClientExchange& client, GameChannel& channel, MoveScene scene, ReceiveStatus status,
                         DPID from, const GameMessage& message);

// The server's handling of single messages, for the drain and for tests.
void handleJoinRequest(ServerExchange& server, GameChannel& channel, MoveScene scene, DPID from,
                       int32_t seatsWanted);
void handleMove(ServerExchange& server, MoveScene scene, DPID from, int32_t seat, const PlayerMove& move);
// A numbered move: as a move, and its number is what timed snapshots will say
// the seat includes. A number no newer than the last taken is passed over.
void handleNumberedMove(ServerExchange& server, MoveScene scene, DPID from, int32_t seat, const PlayerMove& move,
                        uint32_t number);
// The seats of a machine that left go to the computer, as chasers, and count
// as free again.
void handleDeparture(ServerExchange& server, MoveScene scene, DPID machine);

// This machine serves the match from the world it holds, after the server
// left: the computer players keep their kinds (the controller list is built
// from the terms as the server built its own), the old server's seats and
// seats nobody holds become chasers, this machine's seats take its devices,
// and the other machines' seats wait for their moves.
void takeOverMatch(ServerExchange& server, ClientExchange& client, GameChannel& channel, MoveScene scene,
                   const JoinTerms& terms, DeviceSides sides);

// Every player has a controller, and REMOTE_TAIL more follow for later joins:
// a computer-player count larger than the list's computer rounds leaves the
// extra players undriven, as Remote.
void coverEveryPlayer(std::vector<Controller>& controllers, const World& world);

// A snapshot from the server: grows the client's world to the server's player
// count (within the controller list) and applies it. False when passed over.
bool takeSnapshot(MoveScene scene, const GameMessage& message);

} // namespace kickmere
