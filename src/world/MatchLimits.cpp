/*
 * Works out when the time limit is reached and which side a goal counts for, reading the world
 * without changing it.
 */
#include "world/MatchLimits.h"

#include <algorithm>
#include <cmath>

#include "world/World.h"

namespace kickmere {

bool MatchLimits::timeUp(double playedSeconds) const {
    return minutes > 0 && playedSeconds >= double(minutes) * SECONDS_PER_MINUTE;
}

int32_t MatchLimits::secondsLeft(double playedSeconds) const {
    // With 1 minute set and 59.2 seconds played, 0.8 is left and shows as 1. Without a time limit
    // the result is 0 too, so check minutes first.
    const double left = double(minutes) * SECONDS_PER_MINUTE - playedSeconds;
    return left > 0 ? static_cast<int32_t>(std::ceil(left)) : 0;
}

int32_t playingSides(const World& world) { return world.field.isRectangular() ? 2 : 4; }

void SideScores::book(const World& world, int32_t ballIndex, int32_t goalNumber) {
    const int32_t conceding = goalNumber - 1;
    int32_t scorer = NONE;
    if (ballIndex >= 0 && static_cast<size_t>(ballIndex) < world.lastToucher.size()) {
        const int32_t toucher = world.lastToucher[ballIndex];
        if (toucher >= 0 && toucher < world.playerCount()) scorer = world.players[toucher].side;
    }
    // When side 0 puts the ball into goal 1, scorer and conceding are both 0, and side 1 - 0 = 1
    // gets the goal.
    if (scorer == conceding || scorer == NONE) scorer = scored.size() == 2 ? 1 - conceding : NONE;
    if (scorer >= 0 && static_cast<size_t>(scorer) < scored.size()) scored[scorer] += 1;
}

void SideScores::followTallies(const World& world) {
    if (scored.size() != 2) return;
    scored[0] = world.goalTallies[1];
    scored[1] = world.goalTallies[0];
}

int32_t SideScores::best() const { return scored.empty() ? 0 : *std::max_element(scored.begin(), scored.end()); }

} // namespace kickmere
