// The actions a player can take within one frame's decision. Key sets, the
// mouse, remote moves and the computer players all act through these, so that
// every action they take is recorded the same way in the frame's move.
#pragma once

#include "players/Decision.h"
#include "world/World.h"

namespace kickmere {

// Turning runs at this many degrees per second.
constexpr double TURN_RATE = 300.0;
// Thrust adds this much speed per second along the thrust direction.
constexpr double THRUST_ACCELERATION = 100.0;
// A side-step moves the disc this far per second, outside its velocity.
constexpr double SIDE_STEP_RATE = 24.0;
// The half turn can be taken again after this many seconds.
constexpr double HALF_TURN_PAUSE = 0.5;
// A kick gives the ball the kicker's speed plus the kick speed and costs the
// kicker the recoil share of it. The kick speed keeps four decimals on purpose.
constexpr double KICK_SPEED = 113.3333;
constexpr double KICK_RECOIL = 0.2;
constexpr double HARD_KICK_SPEED = 170.0;
constexpr double HARD_KICK_RECOIL = 0.8;
// After a dropped ball the player cannot capture again for this long.
constexpr double HOLD_TIME_AFTER_DROP = 0.125;

// One player's frame while it is being decided: the move record its actions
// fill, and the velocity and thrust that the motion step then applies.
struct PlayerFrame {
    Player& player;
    World& world;
    double motionScale;
    PlayerMove move{};
    double velocityX = 0;
    double velocityY = 0;
    double thrustX = 0;
    double thrustY = 0;
    // Set by a keeper standing at its post: it then turns but does not run.
    bool inPosition = false;

    PlayerFrame(Player& player, World& world, double motionScale)
        : player(player), world(world), motionScale(motionScale) {}

    // The ball the player holds, or null.
    Ball* heldBall() const;
    bool holdsBall() const { return heldBall() != nullptr; }

    void turnRight();
    void turnLeft();
    void thrustForward();
    void thrustBackward();
    void sideStepLeft();
    void sideStepRight();
    void halfTurn();
    void kick() { kickWith(KICK_SPEED, KICK_RECOIL, world.heard.kicks); }
    void hardKick() { kickWith(HARD_KICK_SPEED, HARD_KICK_RECOIL, world.heard.hardKicks); }
    // Drops the held ball once the hold time has run out.
    void holdCheck();

    // The velocity of the player's current speed along its heading.
    void takeVelocityFromSpeed();

private:
    // heard: the count of this kind of kick, raised when a ball is kicked.
    void kickWith(double kickSpeed, double recoil, int32_t& heard);
    void sideStep(double heading);
};

} // namespace kickmere
