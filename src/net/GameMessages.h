// The game messages between machines, word by word, and the one checked
// reader for everything that comes off the wire. Both sides build and read
// messages only through this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "players/Decision.h"
#include "world/MatchLimits.h"
#include "world/MatchParameters.h"
#include "world/World.h"

namespace kickmere {

// A sequence of unsigned 16-bit words, sent low byte first; word 0 is the kind.
using GameMessage = std::vector<uint16_t>;

enum MessageKind : uint16_t {
    SNAPSHOT = 1111,
    JOIN_REQUEST = 2222,
    MOVE = 3333,
    JOIN_ACCEPT = 4444,
    JOIN_REFUSE = 5555,
    // Kinds of our own, beyond the five: a machine that does not know them
    // passes them over, as it passes over every unknown kind.
    MATCH_LIMITS = 6666, // the server's limits and the seconds played so far
    MATCH_RESULT = 7777, // the server's match has reached a limit: goals scored per side
    // The sender's match has ended. Sent guaranteed, so that nobody waits for
    // a timeout to learn it.
    LEAVING_MATCH = 8888,
    // A joining machine's sides, one per seat it will ask for, sent just
    // before each join request (guaranteed).
    SIDE_REQUEST = 6161,
    // The server's seats whose side a joiner chose: seat and side pairs, sent
    // to everyone (guaranteed) just before the acceptance that grants them.
    SEAT_SIDES = 6262,
    // The server's network rate, snapshots and moves a second, sent to a
    // joiner (guaranteed) before its acceptance; a server at the classic
    // exchange sends none, and the joiner then sends a move every frame.
    NET_RATE = 6363,
    // A joiner told a rate asks the server, once and guaranteed, for timed
    // snapshots instead of the classic one; a server that does not know the
    // kind passes it over and the joiner goes on with the classic exchange.
    TIMED_SNAPSHOT_ASK = 6464,
    // A move with the number of the send that carries it, so that a timed
    // snapshot can say which move of each seat it includes.
    NUMBERED_MOVE = 6565,
    // The server's world at a time of its clock, at a finer grain than the
    // classic snapshot, for one machine: its own seats' numbers and state.
    TIMED_SNAPSHOT = 6767,
};

GameMessage encodeNetRate(int32_t rate);
// False unless the message is a rate from 1 to MAX_NET_RATE.
bool readNetRate(const GameMessage& message, int32_t* rate);

// Whether word 0 names one of the kinds above.
bool isGameMessageKind(uint16_t kind);

constexpr size_t SNAPSHOT_HEADER_WORDS = 6; // kind, tag, random, players, balls, free seats
constexpr size_t JOIN_REQUEST_WORDS = 2;
constexpr size_t MOVE_WORDS = 9;
constexpr size_t JOIN_ACCEPT_HEADER_WORDS = 8;
// The kind and one reserved word (0): a single word would arrive as too short.
constexpr size_t LEAVING_MATCH_WORDS = 2;
constexpr size_t MATCH_LIMITS_WORDS = 4;       // kind, goals, minutes, seconds played
constexpr size_t NET_RATE_WORDS = 2;           // kind, rate
// The network rate when none is asked for, and the most a rate may ask for:
// snapshots and moves a second.
constexpr int32_t DEFAULT_NET_RATE = 60;
constexpr int32_t MAX_NET_RATE = 1000;
constexpr size_t MATCH_RESULT_HEADER_WORDS = 2; // kind, sides; then one word per side
constexpr int32_t MAX_RESULT_SIDES = GOAL_TALLY_COUNT;

// 22 + 3P + 2B: the header, three words per player, two per ball, the tallies.
size_t snapshotLength(size_t players, size_t balls);

// An integer goes as the low 16 bits of its two's-complement value; a double
// is truncated toward zero to a 32-bit integer first.
uint16_t wordOfInt(int32_t value);
uint16_t wordOfDouble(double value);

// A 32-bit number goes as two words, low word first.
void pushLongWord(GameMessage& message, uint32_t value);

// Reads words in order and never past the end: a read beyond it gives 0 and
// marks the reader short, and the caller drops the whole message.
struct WordReader {
    const uint16_t* words = nullptr;
    size_t count = 0;
    size_t at = 0;
    bool ranShort = false;

    explicit WordReader(const GameMessage& message, size_t start = 0)
        : words(message.data()), count(message.size()), at(start) {}
    uint16_t next();
    // Two words, low word first, as pushLongWord writes them.
    uint32_t nextLong();
    size_t remaining() const { return at < count ? count - at : 0; }
};

// Word 0 of a message, or 0 for an empty one (which matches no kind).
uint16_t kindOf(const GameMessage& message);

// The match's parameters as the server hands them to a joining machine
// (ballCount is the server's current ball count).
using JoinTerms = MatchParameters;

struct JoinAccept {
    JoinTerms terms;
    std::vector<int32_t> seats; // in the order in which the server added the players
};

GameMessage encodeJoinRequest(int32_t seatsWanted);
// False unless the message is a join request of at least two words.
bool readJoinRequest(const GameMessage& message, int32_t* seatsWanted);

GameMessage encodeJoinAccept(const JoinAccept& accept);
// False unless the message is an acceptance of at least eight words.
bool readJoinAccept(const GameMessage& message, JoinAccept* out);

// Why the server refused a join. The refusal of the original layout is the
// kind alone (it arrives padded with a 0 word) and tells nothing; ours adds
// a reason word and the numbers behind it, which a machine that knows only
// the kind passes over.
enum RefusalReason : int32_t {
    REFUSED_UNTOLD = 0,
    // Words 2 and 3: the server's free seats, the seats asked for. A join
    // needs more free seats than it asks for.
    REFUSED_NO_ROOM = 1,
};
constexpr size_t JOIN_REFUSE_NO_ROOM_WORDS = 4;

struct JoinRefusal {
    int32_t reason = REFUSED_UNTOLD;
    int32_t freeSeats = 0;
    int32_t seatsAsked = 0;
};

// The bare refusal, the kind alone.
GameMessage encodeJoinRefuse();
GameMessage encodeJoinRefuse(const JoinRefusal& refusal);
// False unless the message is a refusal. A reason this machine does not know,
// or one whose words are missing, reads as REFUSED_UNTOLD: still a refusal.
bool readJoinRefuse(const GameMessage& message, JoinRefusal* out);

// The limits travel beside the join terms, in a message of their own, so that
// the seven words keep their meaning and older machines simply ignore it.
struct LimitsMessage {
    MatchLimits limits;
    int32_t playedSeconds = 0;
};
GameMessage encodeMatchLimits(const LimitsMessage& limits);
// False unless the message is a limits message of at least four words; limits
// beyond the game's own bounds are refused.
bool readMatchLimits(const GameMessage& message, LimitsMessage* out);

GameMessage encodeMatchResult(const std::vector<int32_t>& scoredPerSide);
// False unless the message is a result naming 1 to 16 sides, all present.
bool readMatchResult(const GameMessage& message, std::vector<int32_t>* scoredPerSide);

GameMessage encodeLeavingMatch();
// False unless the message is a leaving notice of at least two words.
bool readLeavingMatch(const GameMessage& message);

// Sides are counted from 1, as the configuration window names them.
constexpr size_t SIDE_REQUEST_HEADER_WORDS = 2; // kind, count; then one side per seat
constexpr int32_t MAX_SIDE_REQUEST_SEATS = 4;   // one per device of a machine
GameMessage encodeSideRequest(const std::vector<int32_t>& sides);
// False unless the message is a side request naming 0 to 3 sides, all present.
bool readSideRequest(const GameMessage& message, std::vector<int32_t>* sides);

struct SeatSide {
    int32_t seat = NONE;
    int32_t side = 0; // the world's side index, from 0
    bool operator==(const SeatSide& o) const { return seat == o.seat && side == o.side; }
};
constexpr size_t SEAT_SIDES_HEADER_WORDS = 2; // kind, count; then seat and side per entry
constexpr int32_t MAX_SEAT_SIDES = 400;       // no match holds more players
constexpr int32_t SEAT_SIDE_COUNT = 4;        // the most sides a field has
GameMessage encodeSeatSides(const std::vector<SeatSide>& seats);
// False unless the message names at most MAX_SEAT_SIDES pairs, all present,
// each side one of the four.
bool readSeatSides(const GameMessage& message, std::vector<SeatSide>* seats);

GameMessage encodeMove(int32_t seat, const PlayerMove& move);
// The move's words, then its number, low word first: exactly eleven words.
constexpr size_t NUMBERED_MOVE_WORDS = MOVE_WORDS + 2;
GameMessage encodeNumberedMove(int32_t seat, const PlayerMove& move, uint32_t number);
// False unless the message is a numbered move of exactly eleven words.
bool readNumberedMove(const GameMessage& message, int32_t* seat, PlayerMove* move, uint32_t* number);
// The kind and a reserved 0 word.
constexpr size_t TIMED_SNAPSHOT_ASK_WORDS = 2;
GameMessage encodeTimedSnapshotAsk();
bool readTimedSnapshotAsk(const GameMessage& message);
// False unless the message is a move of at least nine words; the seat is not
// checked against any world here.
bool readMove(const GameMessage& message, int32_t* seat, PlayerMove* move);

// Every player's facing and position, every ball's position and the goal
// tallies. Draws one number from the world's own generator per call.
GameMessage encodeSnapshot(World& world);
// The same with word 2 given, drawing nothing: for a recording, which must
// not change the game's pseudo-random sequence.
GameMessage encodeSnapshotWith(const World& world, uint16_t randomWord);

// A snapshot checked once as a whole: its length fits the counts it names.
// It reads the message in place, which must outlive it.
struct SnapshotView {
    const GameMessage* message = nullptr;
    size_t players = 0;
    size_t balls = 0;
    int32_t freeSeats = 0; // the server's free seats, as a word
};

// False for any message but a snapshot whose length fits its own counts.
bool readSnapshot(const GameMessage& message, SnapshotView* out);

// Overwrites facing and position of each player and ball the snapshot and the
// world share, and the tallies. Nothing else changes; the world's own player
// and ball counts are not changed. A position outside the field's box (with
// SNAPSHOT_POSITION_MARGIN around it) is not taken: the body keeps its own.
constexpr double SNAPSHOT_POSITION_MARGIN = 20.0;
// Whether a position from another machine lies in the field's box and that margin.
bool insideSnapshotBox(const Field& field, double x, double y);
void applySnapshot(World& world, const SnapshotView& snapshot);

} // namespace kickmere
