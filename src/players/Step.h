// One step of a world's simulation: its seats' moves, its balls, its goals
// and the separation of its discs, as one call. Standalone play, the server,
// the client and the tests all step a world through it, so that the same
// moves give the same world wherever it runs.
#pragma once

#include <cstdint>
#include <vector>

#include "players/Controller.h"
#include "players/Decision.h"
#include "players/FrameInput.h"
#include "world/World.h"

namespace kickmere {

// Slower balls make no sound off a wall.
constexpr double WALL_SOUND_MIN_SPEED = 20.0;

// What drives each seat for one step.
struct SeatMoves {
    const std::vector<Controller>& controllers; // one per player at least
    const FrameInput& input;                    // this machine's keys, mouse and gamepad, and the push-back stop
    // Per player, the move another machine sent, read for a Remote seat; a
    // seat beyond its end is decided with none.
    const std::vector<PlayerMove>* received = nullptr;
    // Per player: 0 leaves the seat as it stands this step (a remote seat
    // whose move has not come; on a client, the seats the server moves).
    // Null: every seat decides.
    const std::vector<uint8_t>* deciding = nullptr;
    // Per player: 0 when the player may not capture a ball. Null: every player may.
    const std::vector<uint8_t>* capturing = nullptr;
};

// What happened in one step.
struct StepEvents {
    HeardEvents heard;       // the kicks, those of the decisions before the step too
    bool wallHit = false;    // a ball fast enough to be heard came off a wall
    int32_t goalBall = NONE; // the ball that went in, or NONE
    int32_t goal = 0;        // the 1-based goal box it entered; 0 when none
};

// What the match does inside a step, each hook optional: goalSeen before a
// goal is booked (the world still says who touched the ball last), and
// ballsStepped once the balls have moved, before the separation, where a
// match draws its frame (a goal's frame is drawn with its reset in place).
struct StepWatch {
    void (*goalSeen)(void* context, const World& world, int32_t ballIndex, int32_t goalNumber) = nullptr;
    void (*ballsStepped)(void* context, const World& world, const StepEvents& events) = nullptr;
    void* context = nullptr;
    // False where another machine judges the goals (a client's prediction):
    // a ball that enters a goal stops there, nothing is booked, and the step
    // goes on to the separation.
    bool booksGoals = true;
};

// The decisions alone, in player order, as stepWorld makes them first.
void decideSeats(World& world, const SeatMoves& moves, double motionScale);

// Decides the seats in player order, steps the balls until one enters a goal
// (booked, and the step ends there, as a reset or kick-off has moved every
// disc), else separates the discs. The world's kick counts are taken into
// the events and emptied.
StepEvents stepWorld(World& world, const SeatMoves& moves, double motionScale, StepWatch watch = StepWatch());

} // namespace kickmere
