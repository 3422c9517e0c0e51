#include "players/Crowding.h"

#include <algorithm>
#include <vector>

#include "world/CellGrid.h"

namespace kickmere {

namespace {

// The same question the counting asks of every pair, so the kept counts
// give the same answers.
bool isNear(const Body& player, const Body& ball) {
    return closerThan(player.x, player.y, ball.x, ball.y, CROWDING_RADIUS);
}

struct Spot {
    double x, y;
    bool operator!=(const Body& b) const { return x != b.x || y != b.y; } // NaN: always moved
};

bool movedALittle(const Spot& from, const Spot& to) {
    return std::fabs(to.x - from.x) < CROWDING_RADIUS && std::fabs(to.y - from.y) < CROWDING_RADIUS;
}

bool isNear(const Spot& player, const Spot& ball) { return closerThan(player.x, player.y, ball.x, ball.y, CROWDING_RADIUS); }

// Cells of half the radius: the cells a look covers are then little more
// than the square round the radius.
constexpr double CROWD_CELL = CROWDING_RADIUS / 2 + 1;

// Per side and ball the number of that side's players near the ball, with
// the spots and sides it was counted from, and those spots in cells, so
// that a disc that moves is counted again only against the discs near it.
struct CrowdTable {
    const World* world = nullptr;
    std::vector<Spot> playerSpots, ballSpots;
    std::vector<int32_t> playerSides;
    std::vector<int32_t> sides;        // the side of each row of counts
    std::vector<int32_t> counts;       // sideRow * balls + ball
    CellGrid playerCells, ballCells;   // over the spots counted from
    std::size_t balls = 0;
    // The world of the pass of decisions under way, the player deciding and
    // the ball it held as it started.
    const World* passWorld = nullptr;
    int32_t deciding = NONE, decidingBall = NONE;

    std::size_t rowOf(int32_t side) {
        auto at = std::find(sides.begin(), sides.end(), side);
        if (at != sides.end()) return static_cast<std::size_t>(at - sides.begin());
        sides.push_back(side);
        counts.resize(sides.size() * balls, 0);
        return sides.size() - 1;
    }

    void rebuild(const World& w) {
        world = &w;
        balls = w.balls.size();
        sides.clear();
        counts.clear();
        playerSpots.resize(w.players.size());
        playerSides.resize(w.players.size());
        ballSpots.resize(balls);
        for (std::size_t b = 0; b < balls; ++b) ballSpots[b] = {w.balls[b].x, w.balls[b].y};
        for (std::size_t i = 0; i < w.players.size(); ++i) {
            playerSpots[i] = {w.players[i].x, w.players[i].y};
            playerSides[i] = w.players[i].side;
            rowOf(playerSides[i]);
        }
        const int32_t players = w.playerCount();
        playerCells.build(players, [&](int32_t i) { return playerSpots[i].x; }, [&](int32_t i) { return playerSpots[i].y; }, CROWD_CELL);
        ballCells.build(w.ballCount(), [&](int32_t b) { return ballSpots[b].x; }, [&](int32_t b) { return ballSpots[b].y; }, CROWD_CELL);
        for (int32_t i = 0; i < players; ++i) countPlayer(i, 1);
    }

    // Adds change to the counts of the balls near player i, as its spot and side stand.
    void countPlayer(int32_t i, int32_t change) {
        const Spot spot = playerSpots[i];
        int32_t* row = counts.data() + rowOf(playerSides[i]) * balls;
        ballCells.visitWithin(spot.x, spot.y, CROWDING_RADIUS, [&](int32_t b) {
            if (isNear(spot, ballSpots[b])) row[b] += change;
        });
    }

    // Adds change to ball b's counts of the players near it, as its spot stands.
    void countBall(int32_t b, int32_t change) {
        const Spot spot = ballSpots[b];
        playerCells.visitWithin(spot.x, spot.y, CROWDING_RADIUS, [&](int32_t i) {
            if (isNear(playerSpots[i], spot)) counts[rowOf(playerSides[i]) * balls + b] += change;
        });
    }

    // A disc that moved a little is counted again in one look at the discs
    // near either of its spots.
    void bringBallUpToDate(const World& w, int32_t b) {
        if (b < 0 || b >= w.ballCount() || !(ballSpots[b] != w.balls[b])) return;
        const Spot from = ballSpots[b], to{w.balls[b].x, w.balls[b].y};
        if (movedALittle(from, to)) {
            playerCells.visitWithin(from.x, from.y, to.x, to.y, CROWDING_RADIUS, [&](int32_t i) {
                const int32_t change = isNear(playerSpots[i], to) - isNear(playerSpots[i], from);
                if (change != 0) counts[rowOf(playerSides[i]) * balls + b] += change;
            });
        } else {
            countBall(b, -1);
            ballSpots[b] = to;
            countBall(b, 1);
        }
        ballSpots[b] = to;
        ballCells.move(b, to.x, to.y);
    }

    void bringPlayerUpToDate(const World& w, int32_t i) {
        if (i < 0 || i >= w.playerCount()) return;
        const Player& p = w.players[i];
        if (!(playerSpots[i] != p) && playerSides[i] == p.side) return;
        const Spot from = playerSpots[i], to{p.x, p.y};
        if (playerSides[i] == p.side && movedALittle(from, to)) {
            int32_t* row = counts.data() + rowOf(p.side) * balls;
            ballCells.visitWithin(from.x, from.y, to.x, to.y, CROWDING_RADIUS, [&](int32_t b) {
                row[b] += isNear(to, ballSpots[b]) - isNear(from, ballSpots[b]);
            });
        } else {
            countPlayer(i, -1);
            playerSpots[i] = to;
            playerSides[i] = p.side;
            countPlayer(i, 1);
        }
        playerSpots[i] = to;
        playerCells.move(i, to.x, to.y);
    }

    bool keptFor(const World& w) const {
        return world == &w && w.players.size() == playerSpots.size() && w.balls.size() == balls;
    }

    void bringUpToDate(const World& w) {
        if (!keptFor(w)) {
            rebuild(w);
            return;
        }
        if (passWorld == &w) {
            bringDecidingUpToDate(w);
            return;
        }
        for (int32_t b = 0; b < w.ballCount(); ++b) bringBallUpToDate(w, b);
        for (int32_t i = 0; i < w.playerCount(); ++i) bringPlayerUpToDate(w, i);
    }

    // Inside a pass only these two can have moved since the last question.
    void bringDecidingUpToDate(const World& w) {
        bringBallUpToDate(w, decidingBall);
        bringPlayerUpToDate(w, deciding);
    }
};

// One per thread: the match runs on one, and tests may run worlds on others.
thread_local CrowdTable table;
thread_local std::vector<int32_t> countedNow;

// Up to this many player-ball pairs, counting them all is cheaper than
// finding what moved.
constexpr std::size_t DIRECT_COUNT_PAIRS = 256;

// Every team-mate near every ball, counted now.
CrowdView countEveryBall(const World& world, const Body& chooser) {
    countedNow.assign(world.balls.size(), 0);
    for (const Player& mate : world.players) {
        if (&mate == &chooser || mate.side != chooser.side) continue;
        for (std::size_t b = 0; b < world.balls.size(); ++b) countedNow[b] += isNear(mate, world.balls[b]);
    }
    CrowdView view;
    view.counts = countedNow.data();
    view.world = &world;
    view.balls = world.ballCount();
    return view;
}

bool countedDirectly(const World& world) { return world.players.size() * world.balls.size() <= DIRECT_COUNT_PAIRS; }

} // namespace

CrowdView crowdsFor(const World& world, const Body& chooser) {
    if (world.balls.empty()) return CrowdView{};
    if (countedDirectly(world)) return countEveryBall(world, chooser);
    CrowdView view;
    table.bringUpToDate(world);
    const std::size_t row = table.rowOf(chooser.side);
    view.counts = table.counts.data() + row * table.balls;
    view.world = &world;
    if (world.playerIndexOf(chooser) != NONE) view.self = &chooser;
    view.ballCells = &table.ballCells;
    view.balls = static_cast<int32_t>(table.balls);
    return view;
}

int32_t crowdAround(const World& world, const Body& chooser, int32_t ball) {
    return crowdsFor(world, chooser).around(ball);
}

void beginCrowdPass(const World& world) {
    endCrowdPass();
    if (world.balls.empty() || countedDirectly(world)) return;
    table.bringUpToDate(world);
    table.passWorld = &world;
}

void crowdsDeciding(const World& world, int32_t player) {
    if (table.passWorld != &world) return;
    // What the last decision moved after its last question.
    if (table.keptFor(world)) table.bringDecidingUpToDate(world);
    table.deciding = player;
    table.decidingBall = player >= 0 && player < world.playerCount() ? world.players[player].heldBall : NONE;
}

void endCrowdPass() {
    table.passWorld = nullptr;
    table.deciding = table.decidingBall = NONE;
}

} // namespace kickmere
