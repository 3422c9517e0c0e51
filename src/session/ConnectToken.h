// The connect token: a stateless cookie that binds a connect to the address
// that asked discovery for it. A keyed hash (SipHash-2-4) of the source
// address under a secret of the session's, so a token read from one address
// is worth nothing from another, and a host keeps no record of who asked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kickmere {

// The session's secret: made by the machine that creates the session, handed
// to each member as it is let in, so that every member (and a new host after
// a migration) checks the same tokens.
using TokenKey = std::array<uint64_t, 2>;

TokenKey randomTokenKey();
// SipHash-2-4 of the bytes under the key.
uint64_t sipHash24(const TokenKey& key, const uint8_t* bytes, size_t size);
// The token for connects from ip (network byte order); never 0.
uint32_t connectToken(const TokenKey& key, uint32_t ip);

} // namespace kickmere
