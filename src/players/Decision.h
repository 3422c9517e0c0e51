// One player's move for one frame: read its controller, act, move, slow down
// and keep it on the field.
#pragma once

#include <cstdint>
#include <vector>

#include "players/Controller.h"
#include "players/FrameInput.h"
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

// input is the frame's keys and mouse, read for Keys and Mouse controllers and
// for the push-back stop key. received is the move another machine sent for
// this player, or null; it is read only for a Remote controller.
PlayerMove decidePlayer(double motionScale, Player& player, const Field& field,
                        const Controller& controller, World& world, const FrameInput& input,
                        const PlayerMove* received);

} // namespace kickmere
