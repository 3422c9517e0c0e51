// The timed snapshot: the server's world at a time of its own clock, at a
// finer grain than the classic snapshot, for one machine. It carries what a
// client needs to draw the other players between two snapshots and to
// replay its own moves from the server's state: the time, positions in
// sixteenths of a unit, the balls' speeds, and for each of that machine's
// seats the number of its latest move included and the state its replay
// starts from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "net/GameMessages.h"
#include "world/World.h"

namespace kickmere {

// kind, time low, time high, players, balls, free seats, seats, tallies
constexpr size_t TIMED_SNAPSHOT_HEADER_WORDS = 8;
// seat, number low, number high, heading, speed, hold timer, turn timer, held ball
constexpr size_t TIMED_SEAT_WORDS = 8;
constexpr size_t TIMED_PLAYER_WORDS = 3; // x, y, facing
constexpr size_t TIMED_BALL_WORDS = 4;   // x, y, heading, speed
// A machine holds a seat per device at most; a few more are allowed for.
constexpr int32_t MAX_TIMED_SEATS = 16;
// The grains on the wire: positions and speeds signed, angles unsigned.
constexpr double TIMED_POSITION_SCALE = 16.0; // sixteenths of a unit
constexpr double TIMED_ANGLE_SCALE = 64.0;    // 64ths of a degree
constexpr double TIMED_SPEED_SCALE = 16.0;    // sixteenths of a unit a second
constexpr double TIMED_TIMER_SCALE = 1000.0;  // thousandths of a second

size_t timedSnapshotLength(size_t seats, size_t players, size_t balls, size_t tallies);

// A seat of the machine the snapshot is for: the latest of its moves the
// server's world includes, and the state that is not drawn.
struct TimedSeat {
    int32_t seat = NONE;
    uint32_t number = 0;
    double heading = 0;
    double speed = 0;
    double holdTimer = 0;
    double turnTimer = 0;
    int32_t heldBall = NONE;
};

// A body as the snapshot gives it: players have x, y and facing; balls x, y,
// heading and speed.
struct TimedBody {
    double x = 0;
    double y = 0;
    double facing = 0;
    double heading = 0;
    double speed = 0;
};

struct TimedSnapshot {
    uint32_t serverMs = 0; // the server's match clock, in milliseconds
    int32_t freeSeats = 0;
    std::vector<TimedSeat> seats;
    std::vector<TimedBody> players;
    std::vector<TimedBody> balls;
    std::vector<int32_t> tallies; // one per goal box of the server's field
};

// The seats and their numbers come from the server's exchange; the rest of
// each seat from the world.
struct SeatNumber {
    int32_t seat = NONE;
    uint32_t number = 0;
};
GameMessage encodeTimedSnapshot(const World& world, uint32_t serverMs, const std::vector<SeatNumber>& seats);

// False for any message but a timed snapshot whose length is exactly what its
// own counts say, with at most MAX_TIMED_SEATS seats and GOAL_TALLY_COUNT
// tallies. Values are only decoded here; the client checks them against its
// world as it takes them.
bool readTimedSnapshot(const GameMessage& message, TimedSnapshot* out);

} // namespace kickmere
