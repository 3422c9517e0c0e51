/*
 * Seats the players of a joining machine on the sides it asked for. A request is kept in the
 * exchange under its machine, and taking a seat later looks it up, weighs it against the current
 * head count per side and hands out a departed seat or a new player. The request must therefore be
 * noted before seats are taken, or they are given as if nothing had been asked. Requests count
 * sides from 1, the world from 0.
 */
#include "net/JoinSides.h"

#include <algorithm>
#include <cstdlib>

#include "world/MatchLimits.h"

namespace kickmere {

namespace {
const SideWish* wishOf(const ServerExchange& s, DPID machine) {
    for (const SideWish& w : s.sideWishes)
        if (w.machine == machine) return &w;
    return nullptr;
}

std::vector<int32_t> playersPerSide(const World& world, int32_t sides) {
    std::vector<int32_t> count(size_t(sides), 0);
    for (const Player& p : world.players)
        if (p.side >= 0 && p.side < sides) count[size_t(p.side)] += 1;
    return count;
}

// The comparison is strict: a side can grow to the smallest count plus SIDE_SLACK, not beyond.
// Needs at least one side in count.
bool hasRoom(const std::vector<int32_t>& count, int32_t side) {
    return count[size_t(side)] < *std::min_element(count.begin(), count.end()) + SIDE_SLACK;
}
} // namespace

void noteSideWish(ServerExchange& s, DPID machine, const std::vector<int32_t>& sides) {
    for (SideWish& w : s.sideWishes)
        if (w.machine == machine) {
            w.sides = sides;
            return;
        }
    s.sideWishes.push_back({machine, sides});
}

int32_t sideForNewSeat(const ServerExchange& s, const World& world, DPID machine, int32_t k) {
    const SideWish* wish = wishOf(s, machine);
    if (!wish || k < 0 || size_t(k) >= wish->sides.size()) return NONE;
    const int32_t sides = playingSides(world);
    // A side the field does not have is nearest to its last one.
    const int32_t wanted = std::clamp(wish->sides[size_t(k)] - 1, 0, sides - 1);
    const std::vector<int32_t> count = playersPerSide(world, sides);
    // Widens the search one step at a time, lower side first on a tie: with four sides and 1
    // wanted, the order is 1, 0, 2, 3.
    for (int32_t distance = 0; distance < sides; ++distance)
        for (int32_t side : {wanted - distance, wanted + distance})
            if (side >= 0 && side < sides && hasRoom(count, side)) return side;
    return wanted;
}

int32_t takeSeatFor(ServerExchange& s, World& world, DPID machine, int32_t k) {
    const int32_t side = sideForNewSeat(s, world, machine, k);
    if (!s.freedSeats.empty()) {
        // A departed seat keeps the side it had: one on the side asked for
        // if there is one, else the oldest, as without a request.
        auto freed = s.freedSeats.begin();
        for (auto it = s.freedSeats.begin(); it != s.freedSeats.end(); ++it)
            if (side != NONE && *it < world.playerCount() && world.players[size_t(*it)].side == side) {
                freed = it;
                break;
            }
        // The seat is copied out first, since erase invalidates the iterator.
        const int32_t seat = *freed;
        s.freedSeats.erase(freed);
        return seat;
    }
    const int32_t seat = world.addPlayer();
    s.terms.remoteHumans += 1;
    // Only a new player is given a side and noted; a reused seat returned above with its own.
    if (side != NONE) {
        world.chooseSide(seat, side);
        s.chosenSides.push_back({seat, side});
    }
    return seat;
}

void applySeatSides(const std::vector<SeatSide>& seats, World& world) {
    for (const SeatSide& s : seats)
        world.chooseSide(s.seat, s.side);
}

std::vector<int32_t> wantedSides(const DeviceSides& sides) {
    std::vector<int32_t> wanted;
    // Devices with side 0 are skipped and leave no gap: keypad 2, mouse 1 and the rest 0 give {2,
    // 1}.
    for (int32_t side : {sides.keypad, sides.keyboard, sides.mouse, sides.gamepad})
        if (side != 0) wanted.push_back(side);
    return wanted;
}

} // namespace kickmere
