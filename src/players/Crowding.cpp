#include "players/Crowding.h"

#include <algorithm>
#include <vector>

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

// Per side and ball the number of that side's players near the ball, with
// the spots and sides it was counted from.
struct CrowdTable {
    const World* world = nullptr;
    std::vector<Spot> playerSpots, ballSpots;
    std::vector<int32_t> playerSides;
    std::vector<int32_t> sides;        // the side of each row of counts
    std::vector<uint8_t> near;         // player * balls + ball
    std::vector<int32_t> counts;       // sideRow * balls + ball
    std::size_t balls = 0;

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
        near.assign(w.players.size() * balls, 0);
        for (std::size_t b = 0; b < balls; ++b) ballSpots[b] = {w.balls[b].x, w.balls[b].y};
        for (std::size_t i = 0; i < w.players.size(); ++i) {
            const Player& p = w.players[i];
            playerSpots[i] = {p.x, p.y};
            playerSides[i] = p.side;
            const std::size_t row = rowOf(p.side);
            for (std::size_t b = 0; b < balls; ++b) {
                near[i * balls + b] = isNear(p, w.balls[b]);
                counts[row * balls + b] += near[i * balls + b];
            }
        }
    }

    // Counts player i near ball b again, for its current side and spot.
    void recount(const World& w, std::size_t i, std::size_t b, std::size_t oldRow, std::size_t newRow) {
        uint8_t& n = near[i * balls + b];
        counts[oldRow * balls + b] -= n;
        n = isNear(w.players[i], w.balls[b]);
        counts[newRow * balls + b] += n;
    }

    void bringUpToDate(const World& w) {
        if (world != &w || w.players.size() != playerSpots.size() || w.balls.size() != balls) {
            rebuild(w);
            return;
        }
        for (std::size_t b = 0; b < balls; ++b) {
            if (!(ballSpots[b] != w.balls[b])) continue;
            ballSpots[b] = {w.balls[b].x, w.balls[b].y};
            for (std::size_t i = 0; i < w.players.size(); ++i) {
                const std::size_t row = rowOf(playerSides[i]);
                recount(w, i, b, row, row);
            }
        }
        for (std::size_t i = 0; i < w.players.size(); ++i) {
            const Player& p = w.players[i];
            if (!(playerSpots[i] != p) && playerSides[i] == p.side) continue;
            const std::size_t oldRow = rowOf(playerSides[i]), newRow = rowOf(p.side);
            for (std::size_t b = 0; b < balls; ++b) recount(w, i, b, oldRow, newRow);
            playerSpots[i] = {p.x, p.y};
            playerSides[i] = p.side;
        }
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
    view.balls = world.ballCount();
    return view;
}

} // namespace

CrowdView crowdsFor(const World& world, const Body& chooser) {
    if (world.balls.empty()) return CrowdView{};
    if (world.players.size() * world.balls.size() <= DIRECT_COUNT_PAIRS) return countEveryBall(world, chooser);
    CrowdView view;
    table.bringUpToDate(world);
    const std::size_t row = table.rowOf(chooser.side);
    view.counts = table.counts.data() + row * table.balls;
    const int32_t self = world.playerIndexOf(chooser);
    if (self != NONE) view.chooserNear = table.near.data() + static_cast<std::size_t>(self) * table.balls;
    view.balls = static_cast<int32_t>(table.balls);
    return view;
}

int32_t crowdAround(const World& world, const Body& chooser, int32_t ball) {
    return crowdsFor(world, chooser).around(ball);
}

} // namespace kickmere
