/*
 * Hashes address, port and time period under the session's key into a token that can be recomputed
 * to check it, so nothing is stored.
 */
#include "session/AddressToken.h"

namespace kickmere {

namespace {

uint64_t periodOf(int64_t nowMs) { return uint64_t(nowMs < 0 ? 0 : nowMs / TOKEN_PERIOD_MS); }

uint64_t tokenFor(const TokenKey& key, uint32_t ip, uint16_t port, uint64_t period) {
    uint8_t bytes[14];
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(ip >> (8 * i));
    bytes[4] = uint8_t(port);
    bytes[5] = uint8_t(port >> 8);
    for (int i = 0; i < 8; ++i) bytes[6 + i] = uint8_t(period >> (8 * i));
    const uint64_t token = sipHash24(key, bytes, sizeof bytes);
    // Zero is reserved for "no token yet", so a hash of zero becomes 1.
    return token ? token : 1;
}

} // namespace

uint64_t addressToken(const TokenKey& key, uint32_t ip, uint16_t port, int64_t nowMs) {
    return tokenFor(key, ip, port, periodOf(nowMs));
}

bool tokenFits(const TokenKey& key, uint32_t ip, uint16_t port, int64_t nowMs, uint64_t token) {
    const uint64_t period = periodOf(nowMs);
    if (token != 0 && token == tokenFor(key, ip, port, period)) return true;
    // A token made at 59 s (period 0) still fits at 119 s (period 1), not at 120 s.
    return period > 0 && token != 0 && token == tokenFor(key, ip, port, period - 1);
}

} // namespace kickmere
