#include "players/Actions.h"

namespace kickmere {

Ball* PlayerFrame::heldBall() const {
    int32_t b = player.heldBall;
    if (b < 0 || b >= world.ballCount()) return nullptr;
    return &world.balls[b];
}

void PlayerFrame::turnRight() {
    move.turnRight = 1.0;
    player.facing += TURN_RATE / motionScale;
    if (player.facing > 360) player.facing -= 360;
}

void PlayerFrame::turnLeft() {
    move.turnLeft = 1.0;
    player.facing -= TURN_RATE / motionScale;
    if (player.facing < 0) player.facing += 360;
}

// Thrust replaces the frame's thrust: with both thrusts the later one wins.
void PlayerFrame::thrustForward() {
    move.forward = 1.0;
    thrustX = headingX(player.facing);
    thrustY = headingY(player.facing);
}

void PlayerFrame::thrustBackward() {
    move.backward = 1.0;
    thrustX = -headingX(player.facing);
    thrustY = -headingY(player.facing);
}

void PlayerFrame::sideStep(double heading) {
    player.x += SIDE_STEP_RATE * headingX(heading) / motionScale;
    player.y += SIDE_STEP_RATE * headingY(heading) / motionScale;
}

void PlayerFrame::sideStepLeft() {
    move.strafeLeft = 1.0;
    sideStep(wrapHeading(player.facing - 90));
}

void PlayerFrame::sideStepRight() {
    move.strafeRight = 1.0;
    sideStep(wrapHeading(player.facing + 90));
}

// Left out of range on purpose: the next decision wraps the facing first.
void PlayerFrame::halfTurn() {
    player.turnTimer = HALF_TURN_PAUSE;
    player.facing += 180;
}

void PlayerFrame::takeVelocityFromSpeed() {
    velocityX = player.speed * headingX(player.heading);
    velocityY = player.speed * headingY(player.heading);
}

// The kick is recorded even without a ball, so that a replayed move matches.
// The kicker's speed may turn negative; the motion step then makes it recoil.
void PlayerFrame::kickWith(double kickSpeed, double recoil, int32_t& heard) {
    move.kick = 1.0;
    Ball* ball = heldBall();
    if (ball == nullptr) return;
    ball->speed = player.speed + kickSpeed;
    player.speed -= kickSpeed * recoil;
    player.heldBall = NONE;
    ++heard;
    takeVelocityFromSpeed();
}

void PlayerFrame::holdCheck() {
    Ball* ball = heldBall();
    if (ball == nullptr) return;
    if (player.holdTimer < 0) {
        ball->speed = player.speed;
        player.speed /= 2;
        player.heldBall = NONE;
        player.holdTimer = HOLD_TIME_AFTER_DROP;
    }
    takeVelocityFromSpeed();
}

} // namespace kickmere
