// Who drives each player: a key set, the mouse, a remote machine or one of
// three kinds of computer player. Controller i drives player i.
#pragma once

#include <cstdint>
#include <vector>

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
    // Key codes are Allegro key numbers; they mean something only for Keys.
    int32_t forwardKey = 0;
    int32_t backwardKey = 0;
    int32_t turnLeftKey = 0;
    int32_t turnRightKey = 0;
    int32_t kickKey = 0;
    int32_t kind = Keys;
    int32_t strafeLeftKey = 0;
    int32_t strafeRightKey = 0;
    int32_t turnAboutKey = 0;
    int32_t hardKickKey = 0;

    // Note the argument order, which differs from the field order.
    static Controller keySet(int32_t forward, int32_t backward, int32_t turnLeft, int32_t turnRight,
                             int32_t strafeLeft, int32_t strafeRight, int32_t kick, int32_t turnAbout,
                             int32_t hardKick);
    static Controller ofKind(int32_t kind);
    static Controller keypadSet();   // cursor keys and the editing block
    static Controller keyboardSet(); // W A D X, Q E, Z, F, left Control
};

// Sides are counted from 1; 0 means that device takes no part. sideCount is
// the field's goal count.
std::vector<Controller> buildControllers(int32_t keypadSide, int32_t keyboardSide, int32_t mouseSide,
                                         int32_t minComputerPlayers, int32_t sideCount);

} // namespace kickmere
