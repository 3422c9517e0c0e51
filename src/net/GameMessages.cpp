/*
 * Turns the match's messages into sequences of 16-bit words and back. Word 0 is the kind; each
 * encoder appends its fields in a fixed order, and the matching reader takes them in the same
 * order through a WordReader, which yields 0 past the end and remembers that it ran short. Readers
 * build their result in locals and write to the caller's output only when they return true. A
 * snapshot goes through two steps: readSnapshot proves its length, then applySnapshot copies it
 * into a World.
 */
#include "net/GameMessages.h"

#include <algorithm>
#include <cstdlib>

namespace kickmere {

namespace {
constexpr size_t SNAPSHOT_FIXED_WORDS = SNAPSHOT_HEADER_WORDS + GOAL_TALLY_COUNT;
// These positions follow the order in which encodeSnapshotWith pushes the header: kind, random
// tag, random word, players, balls, free seats. Changing one side means changing the other.
constexpr size_t SNAPSHOT_PLAYER_COUNT_WORD = 3;
constexpr size_t SNAPSHOT_BALL_COUNT_WORD = 4;
constexpr size_t SNAPSHOT_FREE_SEATS_WORD = 5;

// Move words 2 to 8 carry the record in this order, not in its field order.
double PlayerMove::*const MOVE_WORD_FIELDS[] = {
    &PlayerMove::backward,   &PlayerMove::turnLeft,    &PlayerMove::turnRight, &PlayerMove::kick,
    &PlayerMove::strafeLeft, &PlayerMove::strafeRight, &PlayerMove::forward,
};

// Acceptance words 1 to 6, in the order in which the client takes them;
// word 7 is the field's shape code.
int32_t JoinTerms::*const JOIN_TERMS_WORD_FIELDS[] = {
    &JoinTerms::hostHumans, &JoinTerms::remoteHumans, &JoinTerms::minComputerPlayers,
    &JoinTerms::freeSeats,  &JoinTerms::ballCount,    &JoinTerms::continuousPlay,
};

// Words come back unsigned: a value of -5 is sent as 65531 and is read as 65531.
double doubleOfWord(uint16_t word) { return static_cast<double>(word); }

// The seat and the move's fields, as encodeMove writes them after the kind.
void readMoveWords(WordReader& r, int32_t* seat, PlayerMove* move) {
    *seat = r.next();
    // The same table drives encodeMove, so both directions stay in step. Missing words read as 0,
    // so the caller must check ranShort before using the move.
    for (double PlayerMove::*field : MOVE_WORD_FIELDS) move->*field = doubleOfWord(r.next());
}

} // namespace

// Three words per player (facing, x, y) and two per ball: 4 players and 1 ball add 14 words to the
// fixed part.
size_t snapshotLength(size_t players, size_t balls) { return SNAPSHOT_FIXED_WORDS + 3 * players + 2 * balls; }

// Keeps the low 16 bits, so larger values wrap: 70000 becomes 4464, and -1 becomes 65535.
uint16_t wordOfInt(int32_t value) { return static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu); }

// The fraction is cut toward zero, 3.9 giving 3. The comparisons are negated so that a NaN is
// caught by the first one; it becomes INT32_MIN, whose low word is 0.
uint16_t wordOfDouble(double value) {
    // Out of the 32-bit range the truncation itself is undefined; such values
    // never occur on the field, so they are clamped rather than left to chance.
    if (!(value > -2147483648.0)) return wordOfInt(INT32_MIN);
    // The low word of INT32_MAX is 65535.
    if (!(value < 2147483647.0)) return wordOfInt(INT32_MAX);
    return wordOfInt(static_cast<int32_t>(value));
}

// A hostile or broken server could put a body far outside the field, where
// the round wall would walk it back in hundredths of a unit.
bool insideSnapshotBox(const Field& field, double x, double y) {
    const double m = SNAPSHOT_POSITION_MARGIN;
    return x >= -m && y >= -m && x <= field.width + m && y <= field.length + m;
}

// Low half first, as nextLong expects: 0x00012345 goes out as 0x2345, then 0x0001.
void pushLongWord(GameMessage& message, uint32_t value) {
    message.push_back(uint16_t(value & 0xFFFFu));
    message.push_back(uint16_t(value >> 16));
}

uint32_t WordReader::nextLong() {
    // Two declarators are initialised in order, so low is surely read first; two calls within one
    // expression would have no such order.
    const uint32_t low = next(), high = next();
    return low | (high << 16);
}

uint16_t WordReader::next() {
    if (at >= count) {
        // The flag stays set, so a reader can take all its fields and check once at the end.
        ranShort = true;
        return 0;
    }
    return words[at++];
}

uint16_t kindOf(const GameMessage& message) { return message.empty() ? 0 : message[0]; }

GameMessage encodeJoinRequest(int32_t seatsWanted) { return {JOIN_REQUEST, wordOfInt(seatsWanted)}; }

bool readJoinRequest(const GameMessage& message, int32_t* seatsWanted) {
    if (kindOf(message) != JOIN_REQUEST) return false;
    WordReader r(message, 1);
    // Any word from 0 to 65535 passes; whether that many seats can be granted is for the caller to
    // judge.
    const int32_t wanted = r.next();
    if (r.ranShort) return false;
    *seatsWanted = wanted;
    return true;
}

GameMessage encodeJoinAccept(const JoinAccept& a) {
    GameMessage m = {JOIN_ACCEPT};
    for (int32_t JoinTerms::*field : JOIN_TERMS_WORD_FIELDS) m.push_back(wordOfInt(a.terms.*field));
    m.push_back(wordOfInt(shapeCodeOf(a.terms.shape)));
    // No count is sent: the seats run to the end of the message, so nothing can be appended after
    // them.
    for (int32_t seat : a.seats) m.push_back(wordOfInt(seat));
    return m;
}

bool readJoinAccept(const GameMessage& message, JoinAccept* out) {
    if (kindOf(message) != JOIN_ACCEPT) return false;
    WordReader r(message, 1);
    JoinAccept a;
    for (int32_t JoinTerms::*field : JOIN_TERMS_WORD_FIELDS) a.terms.*field = r.next();
    a.terms.shape = shapeOfCode(r.next());
    // Checked before the seats, which are optional here: 8 words make a valid acceptance with no
    // seats, 10 words one with two.
    if (r.ranShort) return false;
    while (r.remaining() > 0) a.seats.push_back(r.next());
    *out = a;
    return true;
}

GameMessage encodeJoinRefuse() { return {JOIN_REFUSE}; }

GameMessage encodeJoinRefuse(const JoinRefusal& r) {
    if (r.reason != REFUSED_NO_ROOM) return encodeJoinRefuse();
    return {JOIN_REFUSE, wordOfInt(r.reason), wordOfInt(r.freeSeats), wordOfInt(r.seatsAsked)};
}

bool readJoinRefuse(const GameMessage& message, JoinRefusal* out) {
    if (kindOf(message) != JOIN_REFUSE) return false;
    *out = JoinRefusal();
    WordReader r(message, 1);
    const int32_t reason = r.next();
    const int32_t freeSeats = r.next(), asked = r.next();
    // Missing details or another reason still count as a refusal; the caller then gets the default
    // JoinRefusal.
    if (reason != REFUSED_NO_ROOM || r.ranShort) return true;
    *out = JoinRefusal{REFUSED_NO_ROOM, freeSeats, asked};
    return true;
}

GameMessage encodeMatchLimits(const LimitsMessage& m) {
    // Clamped, not wrapped: 65536 seconds would otherwise be sent as 0 and set the receiver's
    // clock back to the start.
    const int32_t played = std::clamp<int32_t>(m.playedSeconds, 0, 0xFFFF);
    return {MATCH_LIMITS, wordOfInt(m.limits.goals), wordOfInt(m.limits.minutes), wordOfInt(played)};
}

bool readMatchLimits(const GameMessage& message, LimitsMessage* out) {
    if (kindOf(message) != MATCH_LIMITS) return false;
    WordReader r(message, 1);
    LimitsMessage m;
    m.limits.goals = r.next();
    m.limits.minutes = r.next();
    m.playedSeconds = r.next();
    // One limit above its maximum rejects the whole message. Negative values need no test, since
    // words are read unsigned.
    if (r.ranShort || m.limits.goals > MAX_GOAL_LIMIT || m.limits.minutes > MAX_MINUTE_LIMIT) return false;
    *out = m;
    return true;
}

GameMessage encodeMatchResult(const std::vector<int32_t>& scored) {
    // Sides beyond the maximum are cut, and the count sent is the cut one, so the reader's range
    // check still holds.
    const size_t sides = std::min(scored.size(), size_t(MAX_RESULT_SIDES));
    GameMessage m = {MATCH_RESULT, wordOfInt(int32_t(sides))};
    for (size_t s = 0; s < sides; ++s) m.push_back(wordOfInt(scored[s]));
    return m;
}

bool readMatchResult(const GameMessage& message, std::vector<int32_t>* scored) {
    if (kindOf(message) != MATCH_RESULT) return false;
    WordReader r(message, 1);
    const int32_t sides = r.next();
    // The count comes from the sender, so it is checked against the words really there before the
    // loop. Words after the last side are ignored.
    if (r.ranShort || sides < 1 || sides > MAX_RESULT_SIDES || r.remaining() < size_t(sides)) return false;
    std::vector<int32_t> result;
    for (int32_t s = 0; s < sides; ++s) result.push_back(r.next());
    *scored = result;
    return true;
}

// A rate of 0 or less is sent as 0, which readNetRate turns down, leaving the receiver's rate as
// it was.
GameMessage encodeNetRate(int32_t rate) { return {NET_RATE, wordOfInt(std::clamp(rate, 0, MAX_NET_RATE))}; }

bool readNetRate(const GameMessage& message, int32_t* rate) {
    if (kindOf(message) != NET_RATE || message.size() != NET_RATE_WORDS) return false;
    WordReader r(message, 1);
    const int32_t n = r.next();
    if (r.ranShort || n < 1 || n > MAX_NET_RATE) return false;
    *rate = n;
    return true;
}

// A new message kind has to be added to this list as well, or it is reported as no game message.
bool isGameMessageKind(uint16_t kind) {
    switch (kind) {
    case SNAPSHOT:
    case JOIN_REQUEST:
    case MOVE:
    case JOIN_ACCEPT:
    case JOIN_REFUSE:
    case MATCH_LIMITS:
    case MATCH_RESULT:
    case LEAVING_MATCH:
    case SIDE_REQUEST:
    case SEAT_SIDES:
    case NET_RATE:
    case TIMED_SNAPSHOT_ASK:
    case NUMBERED_MOVE:
    case TIMED_SNAPSHOT: return true;
    default: return false;
    }
}

GameMessage encodeSideRequest(const std::vector<int32_t>& sides) {
    const size_t n = std::min(sides.size(), size_t(MAX_SIDE_REQUEST_SEATS));
    GameMessage m = {SIDE_REQUEST, wordOfInt(int32_t(n))};
    for (size_t k = 0; k < n; ++k) m.push_back(wordOfInt(sides[k]));
    return m;
}

bool readSideRequest(const GameMessage& message, std::vector<int32_t>* sides) {
    if (kindOf(message) != SIDE_REQUEST) return false;
    WordReader r(message, 1);
    const int32_t n = r.next();
    // A count of 0 is accepted and gives an empty list, unlike in readMatchResult.
    if (r.ranShort || n > MAX_SIDE_REQUEST_SEATS || r.remaining() < size_t(n)) return false;
    std::vector<int32_t> read;
    // A side goes as a signed word: the window takes any number.
    for (int32_t k = 0; k < n; ++k) read.push_back(int16_t(r.next()));
    *sides = read;
    return true;
}

GameMessage encodeSeatSides(const std::vector<SeatSide>& seats) {
    const size_t n = std::min(seats.size(), size_t(MAX_SEAT_SIDES));
    GameMessage m = {SEAT_SIDES, wordOfInt(int32_t(n))};
    for (size_t k = 0; k < n; ++k) {
        m.push_back(wordOfInt(seats[k].seat));
        m.push_back(wordOfInt(seats[k].side));
    }
    return m;
}

bool readSeatSides(const GameMessage& message, std::vector<SeatSide>* seats) {
    if (kindOf(message) != SEAT_SIDES) return false;
    WordReader r(message, 1);
    const int32_t n = r.next();
    // Each seat takes two words, so a count of 3 needs at least 6 words after it.
    if (r.ranShort || n > MAX_SEAT_SIDES || r.remaining() < 2 * size_t(n)) return false;
    std::vector<SeatSide> read;
    for (int32_t k = 0; k < n; ++k) {
        SeatSide s;
        s.seat = r.next();
        s.side = r.next();
        // One side out of range rejects the whole list. The seat number is not checked here, so
        // the caller must do so before using it as an index.
        if (s.side >= SEAT_SIDE_COUNT) return false;
        read.push_back(s);
    }
    *seats = read;
    return true;
}

// The second word carries nothing; it brings the message to four bytes, the least that
// GameChannel::receive does not report as TooShort.
GameMessage encodeLeavingMatch() { return {LEAVING_MATCH, 0}; }

bool readLeavingMatch(const GameMessage& message) {
    return kindOf(message) == LEAVING_MATCH && message.size() >= LEAVING_MATCH_WORDS;
}

GameMessage encodeMove(int32_t seat, const PlayerMove& move) {
    GameMessage m = {MOVE, wordOfInt(seat)};
    // Fractions are lost on the way: an amount of 0.9 arrives as 0.
    for (double PlayerMove::*field : MOVE_WORD_FIELDS) m.push_back(wordOfDouble(move.*field));
    return m;
}

bool readMove(const GameMessage& message, int32_t* seat, PlayerMove* move) {
    if (kindOf(message) != MOVE) return false;
    WordReader r(message, 1);
    int32_t s = 0;
    PlayerMove m;
    readMoveWords(r, &s, &m);
    if (r.ranShort) return false;
    *seat = s;
    *move = m;
    return true;
}

GameMessage encodeNumberedMove(int32_t seat, const PlayerMove& move, uint32_t number) {
    // A plain move under another kind, with the number appended: words 0 to 8 are laid out as in
    // encodeMove, and words 9 and 10 hold the number.
    GameMessage m = encodeMove(seat, move);
    m[0] = NUMBERED_MOVE;
    pushLongWord(m, number);
    return m;
}

bool readNumberedMove(const GameMessage& message, int32_t* seat, PlayerMove* move, uint32_t* number) {
    // The length must match exactly, whereas readMove lets extra words pass.
    if (kindOf(message) != NUMBERED_MOVE || message.size() != NUMBERED_MOVE_WORDS) return false;
    WordReader r(message, 1);
    int32_t s = 0;
    PlayerMove m;
    readMoveWords(r, &s, &m);
    const uint32_t n = r.nextLong();
    if (r.ranShort) return false;
    *seat = s;
    *move = m;
    *number = n;
    return true;
}

// Padded to two words for the same reason as the leaving notice.
GameMessage encodeTimedSnapshotAsk() { return {TIMED_SNAPSHOT_ASK, 0}; }

bool readTimedSnapshotAsk(const GameMessage& message) {
    return kindOf(message) == TIMED_SNAPSHOT_ASK && message.size() == TIMED_SNAPSHOT_ASK_WORDS;
}

// Draws from the world's random numbers, so each call changes the world. To send one frame in
// several messages, draw once and pass the word to encodeSnapshotWith.
GameMessage encodeSnapshot(World& world) { return encodeSnapshotWith(world, wordOfInt(world.random.next())); }

GameMessage encodeSnapshotWith(const World& world, uint16_t randomWord) {
    GameMessage m;
    m.reserve(snapshotLength(world.players.size(), world.balls.size()));
    m.push_back(SNAPSHOT);
    m.push_back(wordOfInt(world.randomTag));
    m.push_back(randomWord);
    m.push_back(wordOfInt(world.playerCount()));
    m.push_back(wordOfInt(world.ballCount()));
    m.push_back(wordOfInt(world.freeSeats));
    // Positions go out as whole units, 12.75 as 12. Players, balls and tallies must keep this
    // order, because applySnapshot finds them only by counting words.
    for (const Player& p : world.players) {
        m.push_back(wordOfDouble(p.facing));
        m.push_back(wordOfDouble(p.x));
        m.push_back(wordOfDouble(p.y));
    }
    for (const Ball& b : world.balls) {
        m.push_back(wordOfDouble(b.x));
        m.push_back(wordOfDouble(b.y));
    }
    for (int32_t tally : world.goalTallies) m.push_back(wordOfInt(tally));
    return m;
}

bool readSnapshot(const GameMessage& message, SnapshotView* out) {
    if (kindOf(message) != SNAPSHOT || message.size() < SNAPSHOT_HEADER_WORDS) return false;
    const size_t players = message[SNAPSHOT_PLAYER_COUNT_WORD], balls = message[SNAPSHOT_BALL_COUNT_WORD];
    // The counts are the sender's claim. Requiring the exact length they imply is what lets
    // applySnapshot read on without checking for the end. The view made below only points to the
    // message, which must therefore outlive it.
    if (message.size() != snapshotLength(players, balls)) return false;
    *out = SnapshotView{&message, players, balls, message[SNAPSHOT_FREE_SEATS_WORD]};
    return true;
}

// Takes a view filled by readSnapshot. The world is not resized here, and the header's random
// words and free seats are left to the caller.
void applySnapshot(World& world, const SnapshotView& snapshot) {
    const size_t players = snapshot.players, balls = snapshot.balls;
    WordReader r(*snapshot.message, SNAPSHOT_HEADER_WORDS);
    const size_t sharedPlayers = std::min(players, world.players.size());
    for (size_t k = 0; k < players; ++k) {
        const double facing = doubleOfWord(r.next()), x = doubleOfWord(r.next()), y = doubleOfWord(r.next());
        // Surplus players are read and dropped, so that the reader still arrives at the balls:
        // with 6 sent and 4 held, 18 words are consumed and 4 players updated.
        if (k >= sharedPlayers) continue;
        Player& p = world.players[k];
        p.facing = facing;
        // The facing is already taken at this point; a position outside the box leaves the player
        // where it was.
        if (!insideSnapshotBox(world.field, x, y)) continue;
        p.x = x;
        p.y = y;
    }
    const size_t sharedBalls = std::min(balls, world.balls.size());
    for (size_t b = 0; b < balls; ++b) {
        const double x = doubleOfWord(r.next()), y = doubleOfWord(r.next());
        // The words are consumed before this test, so a skipped ball does not shift the ones after
        // it or the tallies.
        if (b >= sharedBalls || !insideSnapshotBox(world.field, x, y)) continue;
        world.balls[b].x = x;
        world.balls[b].y = y;
    }
    for (int32_t& tally : world.goalTallies) tally = r.next();
}

} // namespace kickmere
