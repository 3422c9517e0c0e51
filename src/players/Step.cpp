#include "players/Step.h"

#include <algorithm>
#include <cmath>

#include "players/Crowding.h"

namespace kickmere {

namespace {
bool flagged(const std::vector<uint8_t>* flags, size_t i) {
    return !flags || (i < flags->size() && (*flags)[i] != 0);
}

const PlayerMove* receivedFor(const SeatMoves& moves, size_t i) {
    return moves.received && i < moves.received->size() ? &(*moves.received)[i] : nullptr;
}

// Returns true when a goal ended the ball steps.
bool stepBalls(World& world, double motionScale, bool pushBackStop, StepWatch watch, StepEvents& events) {
    for (int32_t b = 0; b < world.ballCount(); ++b) {
        bool hit = false;
        const bool heard = std::fabs(world.balls[b].speed) >= WALL_SOUND_MIN_SPEED;
        const int32_t goal = stepBall(motionScale, world.balls[b], world.field, pushBackStop, &hit);
        events.wallHit = events.wallHit || (hit && heard);
        if (goal > 0 && !watch.booksGoals) {
            world.balls[b].speed = 0;
            continue;
        }
        if (goal > 0) {
            if (watch.goalSeen) watch.goalSeen(watch.context, world, b, goal);
            world.bookGoal(b, goal);
            events.goalBall = b;
            events.goal = goal;
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> capturingFlags(const World& world, const std::vector<uint8_t>* capturing) {
    std::vector<uint8_t> flags(world.players.size(), 1);
    for (size_t i = 0; i < flags.size(); ++i) flags[i] = flagged(capturing, i) ? 1 : 0;
    return flags;
}
} // namespace

// Nothing but the deciding player and the ball it holds moves in a decision,
// so the crowd counts follow those two through the pass. A step that decides
// nobody (a client's, whose seats the server moves) starts no pass: bringing
// the counts up to date for it would be work thrown away every frame.
void decideSeats(World& world, const SeatMoves& moves, double motionScale) {
    if (moves.deciding && std::none_of(moves.deciding->begin(), moves.deciding->end(), [](uint8_t d) { return d; }))
        return;
    beginCrowdPass(world);
    const size_t players = world.players.size();
    for (size_t i = 0; i < players && i < moves.controllers.size(); ++i) {
        if (!flagged(moves.deciding, i)) continue;
        crowdsDeciding(world, static_cast<int32_t>(i));
        decidePlayer(motionScale, world.players[i], world.field, moves.controllers[i], world, moves.input,
                     receivedFor(moves, i));
    }
    endCrowdPass();
}

StepEvents stepWorld(World& world, const SeatMoves& moves, double motionScale, StepWatch watch) {
    decideSeats(world, moves, motionScale);
    StepEvents events;
    events.heard = world.heard;
    world.heard = HeardEvents{};
    const bool goal = stepBalls(world, motionScale, moves.input.pushBackStopHeld(), watch, events);
    if (watch.ballsStepped) watch.ballsStepped(watch.context, world, events);
    if (goal) return events;
    if (moves.capturing && moves.capturing->size() >= world.players.size())
        separateAllPairs(world, *moves.capturing);
    else
        separateAllPairs(world, capturingFlags(world, moves.capturing));
    return events;
}

} // namespace kickmere
