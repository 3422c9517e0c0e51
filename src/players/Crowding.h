// How many of a chooser's team-mates stand near each ball. The computer
// players ask it of every ball for every chooser, many times a frame; the
// answer is kept, with the positions it was counted from, and only what moved
// since the last question is counted again, against the few discs near it;
// a disc that moved less than the room it keeps from the radius of every
// partner is not counted again at all (a small world is simply counted
// afresh). The answers are exactly those of counting every team-mate each time.
#pragma once

#include <cmath>
#include <cstdint>

#include "world/CellGrid.h"
#include "world/World.h"

namespace kickmere {

// Team-mates within this distance of a ball make it less attractive.
constexpr double CROWDING_RADIUS = 40.0;

// The distance from (ax, ay) to (bx, by) is below reach, for a whole-number
// reach. The computer players ask this of many pairs every frame, and most
// are far off along one axis alone: for such a reach that test gives the
// same answer as the square root, without it.
inline bool closerThan(double ax, double ay, double bx, double by, double reach) {
    if (std::fabs(ax - bx) >= reach || std::fabs(ay - by) >= reach) return false;
    const double dx = ax - bx, dy = ay - by;
    return std::sqrt(dx * dx + dy * dy) < reach;
}

// The chooser's team-mates, the chooser left out, nearer than CROWDING_RADIUS
// to each ball of the world as it stood when the view was made.
struct CrowdView {
    const int32_t* counts = nullptr; // per ball: the chooser's side
    const World* world = nullptr;
    const Body* self = nullptr;      // the chooser when it is counted in counts
    const CellGrid* ballCells = nullptr; // the balls in cells, where counts are kept
    int32_t balls = 0;

    int32_t around(int32_t ball) const {
        if (ball < 0 || ball >= balls) return 0;
        const Ball& b = world->balls[ball];
        return counts[ball] - (self && closerThan(self->x, self->y, b.x, b.y, CROWDING_RADIUS));
    }
};

// The counts for chooser, one of world's players or any other body of a
// side (then every player of that side counts). Valid until the world or
// another view changes.
CrowdView crowdsFor(const World& world, const Body& chooser);

// One ball's count, as crowdsFor(world, chooser).around(ball).
int32_t crowdAround(const World& world, const Body& chooser, int32_t ball);

// Whether crowdsFor counts world afresh on each question: a world this small
// is cheaper to count than to keep counts for, and then one ball's count,
// countedAround, costs a fraction of every ball's.
bool countedAfresh(const World& world);
// The same count as crowdAround, counted now.
int32_t countedAround(const World& world, const Body& chooser, int32_t ball);

// A pass of decisions in turn over world, in which nothing moves but the
// deciding player and the ball it holds as it starts deciding. Inside it the
// kept counts are brought up to date from those two alone, instead of from a
// look at every disc on every question; before each decision the pass is
// told who decides. Anything else that moves ends the pass first.
void beginCrowdPass(const World& world);
void crowdsDeciding(const World& world, int32_t player);
void endCrowdPass();

} // namespace kickmere
