// A token bound to the address and port a datagram came from and to the
// time: the connect token's keyed hash (ConnectToken.h) over both, as a
// stateless cookie. Only a machine that really receives at the address learns
// the token, so a sender that echoes it has shown that it is where it says it
// is, and nothing is kept per asker.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/ConnectToken.h"

namespace kickmere {

// How long one token period lasts; a token is taken in its own period and
// the next, so it lives between one and two periods.
constexpr int64_t TOKEN_PERIOD_MS = 60000;

// The token for ip:port (ip in network byte order) in the period holding
// nowMs; never 0, which means "no token yet" on the wire.
uint64_t addressToken(const TokenKey& key, uint32_t ip, uint16_t port, int64_t nowMs);
// True when token is ip:port's for the period holding nowMs or the one before.
bool tokenFits(const TokenKey& key, uint32_t ip, uint16_t port, int64_t nowMs, uint64_t token);

} // namespace kickmere
