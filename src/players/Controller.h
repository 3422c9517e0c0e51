// Who drives each player: a key set, the mouse, a remote machine or one of
// three kinds of computer player. Controller i drives player i.
#pragma once

#include <cstdint>
#include <vector>

#include "players/FrameInput.h"

namespace kickmere {

enum ControllerKind : int32_t {
    Keys = 0,
    Mouse = 1,
    Remote = 2,
    Chaser = 3,
    Keeper = 4,
    Striker = 5,
};

// Every controller list ends with this many Remote entries, for players that
// joining machines add later.
constexpr int REMOTE_TAIL = 30;

struct Controller {
    // The keys mean something only for Keys.
    GameKey forwardKey = NoKey;
    GameKey backwardKey = NoKey;
    GameKey turnLeftKey = NoKey;
    GameKey turnRightKey = NoKey;
    GameKey kickKey = NoKey;
    ControllerKind kind = Keys;
    GameKey strafeLeftKey = NoKey;
    GameKey strafeRightKey = NoKey;
    GameKey turnAboutKey = NoKey;
    GameKey hardKickKey = NoKey;

    // Note the argument order, which differs from the field order.
    static Controller keySet(GameKey forward, GameKey backward, GameKey turnLeft, GameKey turnRight,
                             GameKey strafeLeft, GameKey strafeRight, GameKey kick, GameKey turnAbout,
                             GameKey hardKick);
    static Controller ofKind(ControllerKind kind);
    static Controller keypadSet();   // cursor keys and the editing block
    static Controller keyboardSet(); // W A D X, Q E, Z, F, left Control
};

// Sides are counted from 1; 0 means that device takes no part. sideCount is
// the field's goal count.
std::vector<Controller> buildControllers(int32_t keypadSide, int32_t keyboardSide, int32_t mouseSide,
                                         int32_t minComputerPlayers, int32_t sideCount);

} // namespace kickmere
