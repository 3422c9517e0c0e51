/*
 * Makes the session's random key and the keyed hash that connect and address tokens are built on.
 * The hash mixes its input eight bytes at a time into a four-word state, then folds that state
 * into one number.
 */
#include "session/ConnectToken.h"

#include <cstddef>
#include <cstring>
#include <sys/random.h>

namespace kickmere {

namespace {
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
    uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void absorb(uint64_t m) {
        v3 ^= m;
        round();
        round();
        v0 ^= m;
    }
};

uint64_t littleEndianWord(const uint8_t* p, size_t n) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w |= uint64_t(p[i]) << (8 * i);
    return w;
}
} // namespace

TokenKey randomTokenKey() {
    // getrandom may deliver fewer bytes than asked, so the loop continues from where it stopped.
    TokenKey key{};
    uint8_t* bytes = reinterpret_cast<uint8_t*>(key.data());
    size_t got = 0;
    while (got < sizeof key) {
        const ssize_t n = getrandom(bytes + got, sizeof key - got, 0);
        if (n > 0) got += size_t(n);
    }
    return key;
}

uint64_t sipHash24(const TokenKey& key, const uint8_t* bytes, size_t size) {
    SipState s{key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull, key[0] ^ 0x6c7967656e657261ull,
               key[1] ^ 0x7465646279746573ull};
    const size_t whole = size - size % 8;
    for (size_t at = 0; at < whole; at += 8) s.absorb(littleEndianWord(bytes + at, 8));
    // The last word holds the 0 to 7 leftover bytes and the length in its top byte, so inputs that
    // differ only in trailing zeros hash differently.
    s.absorb(littleEndianWord(bytes + whole, size % 8) | uint64_t(size & 0xff) << 56);
    s.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

uint32_t connectToken(const TokenKey& key, uint32_t ip) {
    // The address's own bytes, in network order, on every kind of machine.
    uint8_t bytes[4];
    std::memcpy(bytes, &ip, sizeof bytes);
    // Setting the lowest bit keeps the token from being 0.
    return uint32_t(sipHash24(key, bytes, sizeof bytes)) | 1;
}

} // namespace kickmere
