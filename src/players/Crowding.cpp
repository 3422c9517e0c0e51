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

// Most discs are well inside or well outside the radius of every ball or
// player near them, and a disc that moves less than that room changes no
// count. Each disc keeps a room of at most these many units, so that no pair
// of a player and a ball changes sides of the radius while both move within
// their rooms: their distance differs from the radius by more than the two
// rooms together. A look that counts a disc again takes in every disc up to
// the radius and both largest rooms away, and gives the disc its room anew.
constexpr double PLAYER_ROOM = 3.0;
constexpr double BALL_ROOM = 3.0;
constexpr double ROOM_REACH = CROWDING_RADIUS + PLAYER_ROOM + BALL_ROOM;
// Far more than the rounding of a distance between spots within ROOM_SPAN
// of the origin loses; a disc beyond that span has no room at all.
constexpr double ROOM_ROUNDING = 1e-6;
constexpr double ROOM_SPAN = 1e6;
// More than the rounding of one step's length loses.
constexpr double STEP_ROUNDING = 1e-9;

// How much nearer or farther than the radius two spots stand, less the rounding.
double gapOf(const Spot& player, const Spot& ball) {
    const double dx = player.x - ball.x, dy = player.y - ball.y;
    return std::fabs(std::sqrt(dx * dx + dy * dy) - CROWDING_RADIUS) - ROOM_ROUNDING;
}

// What of a pair's gap is left for the disc counted again, beside the room
// its partner keeps; a move that took the gap below that room takes the
// partner's room down to what is left of the gap.
double shareGap(double gap, double& partnerRoom) {
    if (gap < partnerRoom) partnerRoom = std::max(gap, 0.0);
    return gap - partnerRoom;
}

// The room found by a look, for a disc at spot (none for a spot that is no
// number or too far out for the rounding to be small). A disc without room
// is counted again whenever it moves.
double roomAt(const Spot& spot, double found) {
    return std::fabs(spot.x) < ROOM_SPAN && std::fabs(spot.y) < ROOM_SPAN ? std::max(found, 0.0) : 0;
}

// What a disc that moved from one spot to another used of its room: at least
// the distance, and a little more for the rounding of the sum.
double stepOf(const Spot& from, const Spot& to) {
    return std::fabs(to.x - from.x) + std::fabs(to.y - from.y) + STEP_ROUNDING;
}

// Per side and ball the number of that side's players near the ball, with
// the spots and sides it was counted from, those spots in cells, so that a
// disc that moves is counted again only against the discs near it, and each
// disc's room.
struct CrowdTable {
    const World* world = nullptr;
    std::vector<Spot> playerSpots, ballSpots;
    std::vector<double> playerRooms, ballRooms; // never below 0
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
        // No room until a disc is counted: the players now, a ball when it first moves.
        playerRooms.assign(w.players.size(), 0);
        ballRooms.assign(balls, 0);
        for (std::size_t b = 0; b < balls; ++b) ballSpots[b] = {w.balls[b].x, w.balls[b].y};
        for (std::size_t i = 0; i < w.players.size(); ++i) {
            playerSpots[i] = {w.players[i].x, w.players[i].y};
            playerSides[i] = w.players[i].side;
            rowOf(playerSides[i]);
        }
        const int32_t players = w.playerCount();
        playerCells.build(players, [&](int32_t i) { return playerSpots[i].x; }, [&](int32_t i) { return playerSpots[i].y; }, CROWD_CELL);
        ballCells.build(w.ballCount(), [&](int32_t b) { return ballSpots[b].x; }, [&](int32_t b) { return ballSpots[b].y; }, CROWD_CELL);
        for (int32_t i = 0; i < players; ++i) countPlayer(i, nullptr);
    }

    // Takes player i's counts off the balls near it, as its spot and side stand.
    void uncountPlayer(int32_t i) {
        const Spot spot = playerSpots[i];
        int32_t* row = counts.data() + rowOf(playerSides[i]) * balls;
        ballCells.visitWithin(spot.x, spot.y, CROWDING_RADIUS, [&](int32_t b) { row[b] -= isNear(spot, ballSpots[b]); });
    }

    // Counts player i against the balls near it, moved there from `from`
    // (nullptr: not counted before), and gives it its room.
    void countPlayer(int32_t i, const Spot* from) {
        const Spot to = playerSpots[i];
        const Spot& was = from ? *from : to;
        int32_t* row = counts.data() + rowOf(playerSides[i]) * balls;
        double room = PLAYER_ROOM;
        ballCells.visitWithin(was.x, was.y, to.x, to.y, ROOM_REACH, [&](int32_t b) {
            const Spot& ball = ballSpots[b];
            row[b] += isNear(to, ball) - (from && isNear(*from, ball));
            room = std::min(room, shareGap(gapOf(to, ball), ballRooms[b]));
        });
        playerRooms[i] = roomAt(to, room);
    }

    void uncountBall(int32_t b) {
        const Spot spot = ballSpots[b];
        playerCells.visitWithin(spot.x, spot.y, CROWDING_RADIUS, [&](int32_t i) {
            counts[rowOf(playerSides[i]) * balls + b] -= isNear(playerSpots[i], spot);
        });
    }

    // The same for ball b.
    void countBall(int32_t b, const Spot* from) {
        const Spot to = ballSpots[b];
        const Spot& was = from ? *from : to;
        double room = BALL_ROOM;
        playerCells.visitWithin(was.x, was.y, to.x, to.y, ROOM_REACH, [&](int32_t i) {
            const Spot& player = playerSpots[i];
            const int32_t change = isNear(player, to) - (from && isNear(player, *from));
            if (change != 0) counts[rowOf(playerSides[i]) * balls + b] += change;
            room = std::min(room, shareGap(gapOf(player, to), playerRooms[i]));
        });
        ballRooms[b] = roomAt(to, room);
    }

    // A disc that moves within its room changes no count; one that moved a
    // little more is counted again in one look at the discs near either of
    // its spots, one that moved far at each spot.
    void bringBallUpToDate(const World& w, int32_t b) {
        if (b < 0 || b >= w.ballCount() || !(ballSpots[b] != w.balls[b])) return;
        const Spot from = ballSpots[b], to{w.balls[b].x, w.balls[b].y};
        const double step = stepOf(from, to);
        if (step < ballRooms[b]) {
            ballRooms[b] -= step;
            ballSpots[b] = to;
        } else if (movedALittle(from, to)) {
            ballSpots[b] = to;
            countBall(b, &from);
        } else {
            uncountBall(b);
            ballSpots[b] = to;
            countBall(b, nullptr);
        }
        ballCells.move(b, to.x, to.y);
    }

    void bringPlayerUpToDate(const World& w, int32_t i) {
        if (i < 0 || i >= w.playerCount()) return;
        const Player& p = w.players[i];
        if (!(playerSpots[i] != p) && playerSides[i] == p.side) return;
        const Spot from = playerSpots[i], to{p.x, p.y};
        const bool sameSide = playerSides[i] == p.side;
        const double step = stepOf(from, to);
        if (sameSide && step < playerRooms[i]) {
            playerRooms[i] -= step;
            playerSpots[i] = to;
        } else if (sameSide && movedALittle(from, to)) {
            playerSpots[i] = to;
            countPlayer(i, &from);
        } else {
            uncountPlayer(i);
            playerSpots[i] = to;
            playerSides[i] = p.side;
            countPlayer(i, nullptr);
        }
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
    countedNow.resize(world.balls.size());
    for (int32_t b = 0; b < world.ballCount(); ++b) countedNow[b] = countedAround(world, chooser, b);
    CrowdView view;
    view.counts = countedNow.data();
    view.world = &world;
    view.balls = world.ballCount();
    return view;
}

} // namespace

bool countedAfresh(const World& world) { return world.players.size() * world.balls.size() <= DIRECT_COUNT_PAIRS; }

int32_t countedAround(const World& world, const Body& chooser, int32_t ball) {
    const Ball& b = world.balls[ball];
    int32_t count = 0;
    for (const Player& mate : world.players) count += &mate != &chooser && mate.side == chooser.side && isNear(mate, b);
    return count;
}

CrowdView crowdsFor(const World& world, const Body& chooser) {
    if (world.balls.empty()) return CrowdView{};
    if (countedAfresh(world)) return countEveryBall(world, chooser);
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
    if (world.balls.empty() || countedAfresh(world)) return;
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
