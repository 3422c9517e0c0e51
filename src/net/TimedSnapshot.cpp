/*
 * Packs the world into the 16-bit words of a timed snapshot and unpacks them again. The encoder
 * writes a header of counts, then seats, players, balls and tallies; the reader takes them back in
 * the same order, so a change to one side must be made to the other and to timedSnapshotLength.
 * Fractions are carried as scaled integers, which makes the decoded values rounded ones.
 */
#include "net/TimedSnapshot.h"

#include <algorithm>
#include <cmath>

namespace kickmere {

namespace {
// Clamps before the cast, because converting a double outside the range of int16_t is undefined.
// At scale 16, 100.3 becomes 1605 and reads back as 100.3125; anything above 2047.9375 stays at
// that limit.
uint16_t signedWord(double value, double scale) {
    const double scaled = std::round(value * scale);
    return uint16_t(int16_t(std::clamp(scaled, -32768.0, 32767.0)));
}

// Brings any angle into 0 to just under 360: -90 wraps to 270 and goes as 17280. NaN fails the
// comparison and goes as 0. The cap matters just below a full turn, where 359.999 would round to
// 23040 and read back as 360; it goes as 23039.
uint16_t angleWord(double degrees) {
    double wrapped = std::fmod(degrees, 360.0);
    if (!(wrapped >= 0)) wrapped = std::isnan(wrapped) ? 0 : wrapped + 360.0;
    return uint16_t(std::min(std::round(wrapped * TIMED_ANGLE_SCALE), 360.0 * TIMED_ANGLE_SCALE - 1));
}

double ofSigned(uint16_t word, double scale) { return double(int16_t(word)) / scale; }
double ofAngle(uint16_t word) { return double(word) / TIMED_ANGLE_SCALE; }

// Indexes the players unchecked, so the caller must pass only seats the world has.
void pushSeat(GameMessage& m, const World& world, const SeatNumber& s) {
    const Player& p = world.players[size_t(s.seat)];
    m.push_back(wordOfInt(s.seat));
    pushLongWord(m, s.number);
    m.push_back(angleWord(p.heading));
    m.push_back(signedWord(p.speed, TIMED_SPEED_SCALE));
    m.push_back(signedWord(p.holdTimer, TIMED_TIMER_SCALE));
    m.push_back(signedWord(p.turnTimer, TIMED_TIMER_SCALE));
    m.push_back(wordOfInt(p.heldBall));
}

TimedSeat readSeat(WordReader& r) {
    TimedSeat s;
    s.seat = r.next();
    s.number = r.nextLong();
    s.heading = ofAngle(r.next());
    s.speed = ofSigned(r.next(), TIMED_SPEED_SCALE);
    s.holdTimer = ofSigned(r.next(), TIMED_TIMER_SCALE);
    s.turnTimer = ofSigned(r.next(), TIMED_TIMER_SCALE);
    // The cast restores the sign: a word of 65535 comes back as -1.
    s.heldBall = int16_t(r.next());
    return s;
}
} // namespace

size_t timedSnapshotLength(size_t seats, size_t players, size_t balls, size_t tallies) {
    return TIMED_SNAPSHOT_HEADER_WORDS + TIMED_SEAT_WORDS * seats + TIMED_PLAYER_WORDS * players +
           TIMED_BALL_WORDS * balls + tallies;
}

GameMessage encodeTimedSnapshot(const World& world, uint32_t serverMs, const std::vector<SeatNumber>& seats) {
    std::vector<SeatNumber> told;
    // Seats the world lacks, and those past MAX_TIMED_SEATS, are dropped here, before the count is
    // written, so that the header agrees with the seats that follow.
    for (const SeatNumber& s : seats)
        if (s.seat >= 0 && s.seat < world.playerCount() && told.size() < size_t(MAX_TIMED_SEATS)) told.push_back(s);
    const size_t tallies = std::min<size_t>(world.field.goals.size(), GOAL_TALLY_COUNT);
    GameMessage m;
    m.reserve(timedSnapshotLength(told.size(), world.players.size(), world.balls.size(), tallies));
    m.push_back(TIMED_SNAPSHOT);
    pushLongWord(m, serverMs);
    m.push_back(wordOfInt(world.playerCount()));
    m.push_back(wordOfInt(world.ballCount()));
    m.push_back(wordOfInt(world.freeSeats));
    m.push_back(wordOfInt(int32_t(told.size())));
    m.push_back(wordOfInt(int32_t(tallies)));
    for (const SeatNumber& s : told) pushSeat(m, world, s);
    for (const Player& p : world.players) {
        m.push_back(signedWord(p.x, TIMED_POSITION_SCALE));
        m.push_back(signedWord(p.y, TIMED_POSITION_SCALE));
        m.push_back(angleWord(p.facing));
    }
    for (const Ball& b : world.balls) {
        m.push_back(signedWord(b.x, TIMED_POSITION_SCALE));
        m.push_back(signedWord(b.y, TIMED_POSITION_SCALE));
        m.push_back(angleWord(b.heading));
        m.push_back(signedWord(b.speed, TIMED_SPEED_SCALE));
    }
    for (size_t g = 0; g < tallies; ++g) m.push_back(wordOfInt(world.goalTallies[g]));
    return m;
}

bool readTimedSnapshot(const GameMessage& message, TimedSnapshot* out) {
    if (kindOf(message) != TIMED_SNAPSHOT || message.size() < TIMED_SNAPSHOT_HEADER_WORDS) return false;
    WordReader r(message, 1);
    TimedSnapshot t;
    t.serverMs = r.nextLong();
    const size_t players = r.next(), balls = r.next();
    t.freeSeats = r.next();
    const size_t seats = r.next(), tallies = r.next();
    if (seats > size_t(MAX_TIMED_SEATS) || tallies > size_t(GOAL_TALLY_COUNT)) return false;
    // One seat, two players, one ball and two tallies need 8 + 8 + 6 + 4 + 2 = 28 words exactly.
    // Checking this before the resizes below keeps the counts from asking for more bodies than the
    // message holds.
    if (message.size() != timedSnapshotLength(seats, players, balls, tallies)) return false;
    for (size_t k = 0; k < seats; ++k) t.seats.push_back(readSeat(r));
    t.players.resize(players);
    for (TimedBody& p : t.players) {
        p.x = ofSigned(r.next(), TIMED_POSITION_SCALE);
        p.y = ofSigned(r.next(), TIMED_POSITION_SCALE);
        p.facing = ofAngle(r.next());
    }
    t.balls.resize(balls);
    for (TimedBody& b : t.balls) {
        b.x = ofSigned(r.next(), TIMED_POSITION_SCALE);
        b.y = ofSigned(r.next(), TIMED_POSITION_SCALE);
        b.heading = ofAngle(r.next());
        b.speed = ofSigned(r.next(), TIMED_SPEED_SCALE);
    }
    for (size_t g = 0; g < tallies; ++g) t.tallies.push_back(r.next());
    // The result is built in a local and moved out last, so a refused message leaves the caller's
    // snapshot untouched.
    if (r.ranShort) return false;
    *out = std::move(t);
    return true;
}

} // namespace kickmere
