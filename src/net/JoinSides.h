// A joining machine's sides: the side request it sends before its join
// request, and how the server seats it by it. A machine that sends none is
// seated as before, every seat on the first side.
#pragma once

#include <cstdint>
#include <vector>

#include "net/Exchange.h"

namespace kickmere {

// A side may hold at most this many players more than the side with the
// fewest before a joiner asking for it is seated on the nearest other side.
constexpr int32_t SIDE_SLACK = SEATS_PER_JOIN;

// Remembers what the machine asked for (its latest request counts).
void noteSideWish(ServerExchange& s, DPID machine, const std::vector<int32_t>& sides);

// The side (from 0) for the joiner's k-th new seat: the one it asked for
// where that side has room, else the nearest side that has; NONE when it
// asked for nothing for that seat.
int32_t sideForNewSeat(const ServerExchange& s, const World& world, DPID machine, int32_t k);

// The joiner's k-th seat: a departed seat (one on its side first), else a
// new player on its side; a seat given a chosen side is noted in chosenSides.
int32_t takeSeatFor(ServerExchange& s, World& world, DPID machine, int32_t k);

// Gives the seats named their sides, where the world has them yet.
void applySeatSides(const std::vector<SeatSide>& seats, World& world);

// The sides a client's seats ask for: its devices' sides, in the order its
// seats take devices (cursor keys, letter keys, mouse, gamepad).
std::vector<int32_t> wantedSides(const DeviceSides& sides);

} // namespace kickmere
