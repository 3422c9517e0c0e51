// A token bound to the address a datagram came from: a keyed hash of that
// address and the time, as a stateless cookie. Only a machine that really
// receives at the address learns the token, so a sender that echoes it has
// shown that it is where it says it is, and nothing is kept per asker.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kickmere {

// The secret of one run: drawn from the system's random source, kept in
// memory only.
struct TokenKey {
    uint64_t k0 = 0;
    uint64_t k1 = 0;

    static TokenKey random();
};

// SipHash-2-4 of the bytes under the key.
uint64_t keyedHash(const TokenKey& key, const uint8_t* data, size_t size);

// How long one token period lasts; a token is taken in its own period and
// the next, so it lives between one and two periods.
constexpr int64_t TOKEN_PERIOD_MS = 60000;

// The token for ip:port (ip in network byte order) in the period holding nowMs.
uint64_t addressToken(const TokenKey& key, uint32_t ip, uint16_t port, int64_t nowMs);
// True when token is ip:port's for the period holding nowMs or the one before.
bool tokenFits(const TokenKey& key, uint32_t ip, uint16_t port, int64_t nowMs, uint64_t token);

} // namespace kickmere
