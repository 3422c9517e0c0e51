/*
 * Lays out a match's field, balls and players, and books its goals. The constructor and reset both
 * go through setUp, which makes the field first because the placing methods read its size. Ball
 * placement also reads the tallies, so bookGoal counts a goal before it resets. Credits would be
 * lost with the old player list, so reset carries them over by index and then reapplies the chosen
 * sides.
 */
#include "world/World.h"

#include <algorithm>
#include <cstdlib>

namespace kickmere {

namespace {
constexpr double RECT_WIDTH = 285.0;
constexpr double RECT_LENGTH = 560.0;
constexpr double ROUND_RADIUS = 220.0;
constexpr double GOAL_HALF_WIDTH = 30.0;
// Balls kick off this far from the centre line, toward the end whose side
// conceded last (the parity of the first two tallies decides).
constexpr double KICK_OFF_OFFSET = 10.0;
// Starting headings are a hair off the compass points, except the
// rectangular field's side 0.
constexpr double START_HEADING_NUDGE = 0.001;

// Rounds up to a full set of sides: 5 with multiple 4 gives (5 + 3) / 4 * 4 = 8.
int32_t roundUpTo(int32_t n, int32_t multiple) {
    if (n <= 0) return 0;
    return (n + multiple - 1) / multiple * multiple;
}

Player makePlayer(double x, double y, double heading, double homeHeading, int32_t side, int32_t radius) {
    Player p;
    p.x = x;
    p.y = y;
    p.heading = heading;
    p.homeHeading = homeHeading;
    p.facing = heading;
    p.radius = radius;
    p.side = side;
    return p;
}
} // namespace

World::World(const WorldPlan& plan) {
    freeSeats = plan.freeSeats;
    goalTallies.fill(0);
    setUp(plan.playerCount, plan.ballCount, plan.continuousPlay, plan.shape);
    // Drawn here rather than in setUp, so a reset neither changes the tag nor advances the random
    // sequence.
    randomTag = random.next();
}

void World::setUp(int32_t playerCount, int32_t ballCount, int32_t continuousPlay_, FieldShape shape) {
    continuousPlay = continuousPlay_;
    // Forgets all touches, so a scorer must be read before a reset. The max keeps a negative count
    // from turning into a huge size.
    lastToucher.assign(std::max(ballCount, 0), NONE);
    playerRadius = PLAYER_RADIUS;
    ballRadius = BALL_RADIUS;
    field = shape == Rectangular ? Field::makeRectangular(RECT_WIDTH, RECT_LENGTH, GOAL_HALF_WIDTH)
                                 : Field::makeRound(ROUND_RADIUS, GOAL_HALF_WIDTH, shape);
    balls.clear();
    players.clear();
    placeBalls(ballCount);
    if (field.isRectangular())
        placeRectangularPlayers(playerCount);
    else
        placeRoundPlayers(playerCount);
}

void World::placeBalls(int32_t ballCount) {
    const bool oddGoals = (goalTallies[0] + goalTallies[1]) % 2 != 0;
    const double offset = oddGoals ? -KICK_OFF_OFFSET : KICK_OFF_OFFSET;
    for (int32_t e = 0; e < ballCount; ++e) {
        Ball b;
        // Equal gaps, walls included: two balls on the 285-wide field stand at 95 and 190.
        b.x = (e + 1) * field.width / (ballCount + 1);
        b.y = field.length / 2 + offset;
        b.heading = START_HEADING_NUDGE;
        b.facing = b.heading;
        b.homeHeading = 0;
        b.radius = ballRadius;
        balls.push_back(b);
    }
}

void World::placeRectangularPlayers(int32_t playerCount) {
    const int32_t perSide = roundUpTo(playerCount, 2) / 2;
    const double w = field.width, l = field.length;
    // Each turn adds one player per side, so even indices are side 0 and odd ones side 1.
    for (int32_t k = 0; k < perSide; ++k) {
        const double x = (k + 1) * w / (perSide + 1);
        players.push_back(makePlayer(x, l / 4, 180.0, 180, 0, playerRadius));
        players.push_back(makePlayer(x, l * 3 / 4, START_HEADING_NUDGE, 0, 1, playerRadius));
    }
}

void World::placeRoundPlayers(int32_t playerCount) {
    const int32_t m = roundUpTo(playerCount, 4);
    // Spaced by half the rounded count, so each side fills only part of its row.
    const double q = m / 2 + 1;
    const double w = field.width, l = field.length;
    // With 8 players on the 440-wide field q is 5, so a side's two players stand at 88 and 176
    // along its row.
    for (int32_t k = 0; k < m / 4; ++k) {
        const double along = (k + 1) * w / q, across = (k + 1) * l / q;
        players.push_back(makePlayer(along, l / 4, 180 + START_HEADING_NUDGE, 180, 0, playerRadius));
        players.push_back(makePlayer(along, l * 3 / 4, START_HEADING_NUDGE, 0, 1, playerRadius));
        players.push_back(makePlayer(w / 4, across, 90 + START_HEADING_NUDGE, 90, 2, playerRadius));
        players.push_back(makePlayer(w * 3 / 4, across, 270 + START_HEADING_NUDGE, 270, 3, playerRadius));
    }
}

void World::reset() {
    std::vector<int32_t> credits;
    credits.reserve(players.size());
    for (const Player& p : players) credits.push_back(p.goalsCredited);
    // The current count is rounded up again: after addPlayer, 5 players on the rectangular field
    // come back as 6, the sixth without credits.
    setUp(playerCount(), ballCount(), continuousPlay, field.shape);
    const size_t kept = std::min(credits.size(), players.size());
    for (size_t i = 0; i < kept; ++i) players[i].goalsCredited = credits[i];
    // Only the side changes; place and headings stay those of the pattern.
    for (size_t i = 0; i < chosenSides.size() && i < players.size(); ++i)
        if (chosenSides[i] != NONE) players[i].side = chosenSides[i];
}

void World::chooseSide(int32_t playerIndex, int32_t side) {
    if (playerIndex < 0 || playerIndex >= playerCount()) return;
    // The gap is filled with NONE, so players in between keep their pattern's side.
    if (chosenSides.size() <= size_t(playerIndex)) chosenSides.resize(size_t(playerIndex) + 1, NONE);
    chosenSides[size_t(playerIndex)] = side;
    players[size_t(playerIndex)].side = side;
}

int32_t World::addPlayer() {
    const int32_t n = playerCount();
    // Always at or beyond the field's width; the player step brings it back in.
    const double x = field.width / (n / 2 + 1) * (n + 1);
    // May reallocate the list, so references to players taken earlier must not be used afterwards.
    players.push_back(makePlayer(x, field.length / 4, 180.0, 180, 0, playerRadius));
    return n;
}

// Matches by address, so a copy of a player gives NONE. The range test comes before the cast
// because only a body inside the list is known to be a Player.
int32_t World::playerIndexOf(const Body& body) const {
    if (players.empty()) return NONE;
    const Body* first = &players.front();
    const Body* last = &players.back();
    if (&body < first || &body > last) return NONE;
    return static_cast<int32_t>(static_cast<const Player*>(&body) - players.data());
}

// Needs an existing ball and a goalNumber from 1 to GOAL_TALLY_COUNT. The tally belongs to the
// goal entered, the credit to the last toucher, even for an own goal.
void World::bookGoal(int32_t ballIndex, int32_t goalNumber) {
    goalTallies[goalNumber - 1] += 1;
    const int32_t scorer = lastToucher[ballIndex];
    if (scorer != NONE) players[scorer].goalsCredited += 1;
    if (!continuousPlay) {
        reset();
        return;
    }
    Ball& ball = balls[ballIndex];
    ball.x = field.width / 2;
    ball.y = field.length / 2;
    // Without this release separatePair would still take the ball as held and skip the pair.
    for (Player& p : players)
        if (p.heldBall == ballIndex) p.heldBall = NONE;
}

} // namespace kickmere
