// The seven integers a match is built from: formed from the settings on the
// machine that owns the match, and handed in this order to a joining machine.
#pragma once

#include <cstdint>

#include "world/Field.h"

namespace kickmere {

struct MatchParameters {
    int32_t hostHumans = 0;
    int32_t remoteHumans = 0;
    int32_t minComputerPlayers = 0;
    int32_t freeSeats = 0;
    int32_t ballCount = 0;
    int32_t continuousPlay = 0;
    FieldShape shape = Rectangular; // travels as the wire's shape code
};

} // namespace kickmere
