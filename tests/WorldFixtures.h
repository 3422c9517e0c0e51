// Worlds built the way a match builds them, from plans whose numbers are named.
#pragma once

#include "world/World.h"

namespace kickmere::fixtures {

// What a match with the dialog's defaults starts from: eight players, two
// balls, continuous play, the rectangle, four seats open.
inline WorldPlan defaultMatchPlan() {
    WorldPlan plan;
    plan.playerCount = 8;
    plan.ballCount = 2;
    plan.continuousPlay = 1;
    plan.shape = Rectangular;
    plan.freeSeats = 4;
    return plan;
}

inline World defaultMatchWorld() { return World(defaultMatchPlan()); }

// The default match's world but for the counts and the shape named.
inline World matchWorldOf(int32_t playerCount, int32_t ballCount, FieldShape shape) {
    WorldPlan plan = defaultMatchPlan();
    plan.playerCount = playerCount;
    plan.ballCount = ballCount;
    plan.shape = shape;
    return World(plan);
}

} // namespace kickmere::fixtures
