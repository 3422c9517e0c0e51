// The computer players: chasers, keepers and strikers. Every choice is
// recomputed each frame from the world as it stands; nothing is remembered.
#pragma once

#include <cstdint>

#include "players/Actions.h"
#include "players/Controller.h"
#include "players/Crowding.h"
#include "world/World.h"

namespace kickmere {

// A computer player holding a ball shoots when the nearest other goal is
// closer than this, and looks for a pass otherwise.
constexpr double SHOT_RANGE = 115.0;
// A pass looks this many rows ahead along the direction of motion.
constexpr double PASS_REACH = 115.0;
// A team-mate closer than this many rows is no pass.
constexpr double PASS_MIN_ROWS = 20.0;
// A pass is only looked for while facing within this many degrees of the goal.
constexpr double PASS_AIM_TOLERANCE = 40.0;
// A keeper leaves its post for a ball at most this far away.
constexpr double KEEPER_REACH = 75.0;
// A keeper this much short of the third from its goal clears the ball.
constexpr double CLEARANCE_MARGIN = 10.0;
// A ball this close to the own goal is chased, not guarded against.
constexpr double GOAL_MOUTH_REACH = 40.0;
// Within this distance of its post on both axes a keeper stands still.
constexpr double POST_TOLERANCE = 3.0;

struct GoalChoice {
    double distance;
    int32_t index; // NONE when there is no other goal
};

struct BallChoice {
    double distance;
    int32_t index; // NONE when the world has no ball
};

// The nearest goal box other than the player's own; the lower index wins a tie.
GoalChoice nearestOpponentGoal(const Player& player, const Field& field);
// The nearest ball, team-mates crowding around a ball counting against it.
// Without balls: NONE, at the distance of the field's centre.
BallChoice nearestBall(const Player& player, const World& world);
// The ball farthest from the player's own goal; NONE without balls or own goal.
int32_t farthestBall(const Player& player, const World& world);
// True when a point (not a disc) lies beyond the field's edge; a point on the
// edge is inside. The lanes test the points along a path with it.
bool pointOutside(const World& world, double px, double py);

// Turns the facing toward the direction (dx, dy) at the turn rate, stopping
// on it.
void steerToward(PlayerFrame& frame, double dx, double dy);
// The same toward a heading already taken of the direction.
void steerToHeading(PlayerFrame& frame, double target);
// Steers toward the post in front of the own goal that follows the ball
// sideways (ball NONE: a ball at the field's centre). Returns whether the
// player stands at the post; it then turns to face the field's centre.
bool guardPost(PlayerFrame& frame, int32_t ball);
// Steers at the chosen ball, or back to the post when the ball is nearer the
// own goal than the player.
void goForBall(PlayerFrame& frame, int32_t kind);

// The whole choice of one computer player for one frame. May set the frame's
// in-position flag.
void computerChoice(PlayerFrame& frame, const Controller& controller);

} // namespace kickmere
