// The complete state of one match on one machine, and the rules that move the
// balls and keep the discs apart. No platform code: a test can build a World
// and step it alone.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "world/Field.h"
#include "world/Heading.h"
#include "world/Random.h"

namespace kickmere {

// A reference to a ball or a player by its index in the world's lists; indices
// stay valid when the player list grows, addresses would not.
constexpr int32_t NONE = -1;

constexpr int32_t PLAYER_RADIUS = 8;
constexpr int32_t BALL_RADIUS = 5;
constexpr int GOAL_TALLY_COUNT = 16;

// The disc record shared by players and balls.
struct Body {
    double x = 0;
    double y = 0;
    double heading = 0;     // direction of motion, degrees
    double homeHeading = 0; // direction the side faced at creation
    double speed = 0;       // signed, units per second along heading
    double holdTimer = 0;   // may capture a ball only while negative
    double turnTimer = 0;   // the half turn is allowed only while negative
    double facing = 0;      // where a held ball sits and kicks go
    int32_t radius = 0;
    int32_t side = 0;
    int32_t goalsCredited = 0;
    int32_t heldBall = NONE; // index into World::balls
};

struct Player : Body {
    double thrustTime = 0; // grows while thrusting; picks the running pose
};

struct Ball : Body {};

// What the players' actions did in a frame that a listener would hear: the
// kicks count themselves here, the match takes the counts and empties them.
struct HeardEvents {
    int32_t kicks = 0;
    int32_t hardKicks = 0;
};

// What a World is built from, each number by its name.
struct WorldPlan {
    int32_t playerCount = 0; // rounded up to fill every side's row
    int32_t ballCount = 0;
    int32_t continuousPlay = 0;
    FieldShape shape = Rectangular;
    int32_t freeSeats = 0;
};

struct World {
    std::vector<Player> players;
    std::vector<Ball> balls;
    Field field;
    int32_t playerRadius = PLAYER_RADIUS;
    int32_t ballRadius = BALL_RADIUS;
    std::array<int32_t, GOAL_TALLY_COUNT> goalTallies{};
    int32_t continuousPlay = 0;
    int32_t randomTag = 0;
    // Every random number of the match: the tag at set-up, then the word of
    // each snapshot. Copied with the world, so that a copy draws what it would.
    RandomSource random;
    int32_t freeSeats = 0;
    std::vector<int32_t> lastToucher; // per ball: index into players, or NONE
    HeardEvents heard;
    // Per player: the side its joiner chose, kept through a reset; NONE (or
    // beyond the end) for a player on its pattern's side.
    std::vector<int32_t> chosenSides;

    World() = default;
    explicit World(const WorldPlan& plan);

    // Builds field, balls and players; keeps the tallies, the tag and freeSeats.
    void setUp(int32_t playerCount, int32_t ballCount, int32_t continuousPlay, FieldShape shape);
    // Rebuilds players, balls and field; keeps the tallies and each player's credits.
    void reset();
    // Appends a side-0 player for a joining machine; returns its index.
    int32_t addPlayer();
    // Puts the player on the side its joiner chose, now and after every reset.
    void chooseSide(int32_t playerIndex, int32_t side);

    int32_t playerCount() const { return static_cast<int32_t>(players.size()); }
    int32_t ballCount() const { return static_cast<int32_t>(balls.size()); }
    // The index of a body that is one of this world's players, or NONE.
    int32_t playerIndexOf(const Body& body) const;
    // Books a goal of ball b into goal box (goalNumber - 1): tally, credit, then
    // a centre kick-off (continuous play) or a reset.
    void bookGoal(int32_t ballIndex, int32_t goalNumber);

private:
    void placeBalls(int32_t ballCount);
    void placeRectangularPlayers(int32_t playerCount);
    void placeRoundPlayers(int32_t playerCount);
};

// Ball physics: friction per second of game time.
constexpr double BALL_DECELERATION = 130.0;
// The round wall pushes a disc back in steps of 1/100 unit.
constexpr double WALL_PUSH_DIVISOR = 100.0;
// Disc separation: each round moves both discs by this share of the offset.
constexpr double SEPARATION_FACTOR = 0.1;
constexpr double SEPARATION_NUDGE = 0.01;
constexpr int SEPARATION_ROUND_LIMIT = 10001;
constexpr double CAPTURE_CONE = 90.0;
constexpr double HOLD_TIME_AFTER_CAPTURE = 0.25;

// The two steps that balls and players share.
//
// Slows a signed speed by one frame's share of deceleration (per second of
// game time). Two separate tests: a small positive speed overshoots below
// zero and is pushed back up, so a disc creeps instead of coming to rest.
double frictionStep(double speed, double deceleration, double motionScale);
// Pushes a disc that crosses the round wall back toward the field's centre,
// in steps of 1/WALL_PUSH_DIVISOR along the outward heading. Each test sees
// the position from before the latest step, so the disc ends one step
// further inside than the first position that clears the wall. While
// pushBackStop holds (the player holds Q) the disc stays where it is.
void pushInsideCircle(Body& disc, const Field& field, double outward, bool pushBackStop);

// Advances one ball by one frame. Returns 0, or the 1-based number of the goal
// box the ball entered. While pushBackStop holds (the player holds Q) the
// round wall does not push the ball back inside. hitWall, when given, is set
// when the ball was turned back by a wall while moving into it.
int32_t stepBall(double motionScale, Ball& ball, const Field& field, bool pushBackStop, bool* hitWall = nullptr);

// Pushes two overlapping discs apart and lets a player capture a ball it
// touches with its front. ballIndex is b's index when a is a player and b a
// ball, else -1. Returns 0 when a already holds b, else 1.
int32_t separatePair(Body& a, Body& b, int32_t ballIndex, World& world);

// The frame's separation pass: every pair of players, then every player with
// every ball (a capture only for a player whose capturesBalls entry is not 0),
// then every pair of balls, each pair as separatePair takes it.
void separateAllPairs(World& world, const std::vector<uint8_t>& capturesBalls);

} // namespace kickmere
