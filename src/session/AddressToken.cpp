#include "session/AddressToken.h"

#include <sys/random.h>

namespace kickmere {

namespace {

uint64_t rotate(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1; v1 = rotate(v1, 13); v1 ^= v0; v0 = rotate(v0, 32);
        v2 += v3; v3 = rotate(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotate(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotate(v1, 17); v1 ^= v2; v2 = rotate(v2, 32);
    }
    void absorb(uint64_t m) {
        v3 ^= m;
        round(); round();
        v0 ^= m;
    }
};

uint64_t littleEndian64(const uint8_t* p, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

uint64_t periodOf(int64_t nowMs) { return uint64_t(nowMs < 0 ? 0 : nowMs / TOKEN_PERIOD_MS); }

uint64_t tokenFor(const TokenKey& key, uint32_t ip, uint16_t port, uint64_t period) {
    uint8_t bytes[14];
    for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(ip >> (8 * i));
    bytes[4] = uint8_t(port);
    bytes[5] = uint8_t(port >> 8);
    for (int i = 0; i < 8; ++i) bytes[6 + i] = uint8_t(period >> (8 * i));
    // 0 means "no token yet" on the wire.
    const uint64_t token = keyedHash(key, bytes, sizeof bytes);
    return token ? token : 1;
}

} // namespace

TokenKey TokenKey::random() {
    uint8_t bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += size_t(n);
    }
    return TokenKey{littleEndian64(bytes, 8), littleEndian64(bytes + 8, 8)};
}

uint64_t keyedHash(const TokenKey& key, const uint8_t* data, size_t size) {
    SipState s{key.k0 ^ 0x736f6d6570736575ull, key.k1 ^ 0x646f72616e646f6dull, key.k0 ^ 0x6c7967656e657261ull,
               key.k1 ^ 0x7465646279746573ull};
    size_t at = 0;
    for (; at + 8 <= size; at += 8) s.absorb(littleEndian64(data + at, 8));
    s.absorb(littleEndian64(data + at, size - at) | uint64_t(size & 0xFF) << 56);
    s.v2 ^= 0xFF;
    s.round(); s.round(); s.round(); s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint64_t addressToken(const TokenKey& key, uint32_t ip, uint16_t port, int64_t nowMs) {
    return tokenFor(key, ip, port, periodOf(nowMs));
}

bool tokenFits(const TokenKey& key, uint32_t ip, uint16_t port, int64_t nowMs, uint64_t token) {
    const uint64_t period = periodOf(nowMs);
    if (token != 0 && token == tokenFor(key, ip, port, period)) return true;
    return period > 0 && token != 0 && token == tokenFor(key, ip, port, period - 1);
}

} // namespace kickmere
