// One player's move for one frame: read its controller, act, move, slow down
// and keep it on the field.
#pragma once

#include <atomic>
#include <cstdint>

#include "players/Controller.h"
#include "world/World.h"

namespace kickmere {

// The replayable actions a player took in one frame; each field is 0 or 1.
struct PlayerMove {
    double turnLeft = 0;
    double turnRight = 0;
    double strafeLeft = 0;
    double strafeRight = 0;
    double forward = 0;
    double backward = 0;
    double kick = 0;
};

// Written by mouseSampleHook on Allegro's timer thread, read by the match loop.
extern std::atomic<unsigned char> mouseTurnRight;
extern std::atomic<unsigned char> mouseTurnLeft;
// The cursor's x at the previous sample; -1 until the first one.
extern std::atomic<int32_t> lastMouseX;

// received is the move another machine sent for this player, or null; it is
// read only for a Remote controller.
PlayerMove decidePlayer(double motionScale, Player& player, const Field& field,
                        const Controller& controller, World& world, unsigned char turnRight,
                        unsigned char turnLeft, const PlayerMove* received);

// True while the key that stops the round wall's push-back (Q) is held; the
// ball's push-back asks the same through pushBackStopKeyHeld.
bool pushBackStopKeyDown();

// Timer callback (90 ms): turns sideways mouse motion into the two turn flags.
void mouseSampleHook();

} // namespace kickmere
