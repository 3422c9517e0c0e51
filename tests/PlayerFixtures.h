// Small worlds built by hand for the player behaviour tests.
#pragma once

#include "players/Actions.h"
#include "players/Controller.h"
#include "players/Decision.h"
#include "world/World.h"

namespace kickmere::fixtures {

inline World rectangularWorld() {
    World w;
    w.field = Field::makeRectangular(285.0, 560.0, 30.0);
    return w;
}

inline World roundWorld(FieldShape shape) {
    World w;
    w.field = Field::makeRound(220.0, 30.0, shape);
    return w;
}

// Returns the new player's index: references into the list move as it grows.
inline int32_t addPlayer(World& w, int32_t side, double x, double y, double facing = 0,
                         double heading = 0, double speed = 0) {
    Player p;
    p.x = x;
    p.y = y;
    p.facing = facing;
    p.heading = heading;
    p.speed = speed;
    p.radius = PLAYER_RADIUS;
    p.side = side;
    w.players.push_back(p);
    return w.playerCount() - 1;
}

inline int32_t addBall(World& w, double x, double y) {
    Ball b;
    b.x = x;
    b.y = y;
    b.heading = 0.001;
    b.radius = BALL_RADIUS;
    w.balls.push_back(b);
    w.lastToucher.push_back(NONE);
    return w.ballCount() - 1;
}

// Gives player p ball b, with time left before the hold check drops it.
inline void giveBall(World& w, int32_t p, int32_t b, double holdTimer = 1.0) {
    w.players[p].heldBall = b;
    w.players[p].holdTimer = holdTimer;
}

// One decision of player p, driven by controller c, with the frame's input.
inline PlayerMove decide(World& w, int32_t p, const Controller& c, double motionScale,
                         const PlayerMove* received = nullptr, const FrameInput& input = FrameInput()) {
    return decidePlayer(motionScale, w.players[p], w.field, c, w, input, received);
}

} // namespace kickmere::fixtures
