// Placeholder until the player behaviour lands: nobody moves.
#include "players/Decision.h"

namespace kickmere {

std::atomic<unsigned char> mouseTurnRight{0};
std::atomic<unsigned char> mouseTurnLeft{0};

Controller Controller::ofKind(int32_t kind) {
    Controller c;
    c.kind = kind;
    return c;
}

// Ignores its arguments and fills 64 entries alike, so a player index of 64 or more has no
// controller here.
std::vector<Controller> buildControllers(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return std::vector<Controller>(64, Controller::ofKind(Chaser));
}

// Reads none of its arguments, so the player and the world are left as they were.
PlayerMove decidePlayer(double, Player&, const Field&, const Controller&, World&, unsigned char,
                        unsigned char, const PlayerMove*) {
    return PlayerMove{};
}

void mouseSampleHook() {}

} // namespace kickmere
