// What the session's host tells every machine that lists the session (the
// session description's user[3]): how many seats a machine that joins now
// could be granted, with MATCH_ROOM_TOLD set. 0 tells nothing (an older host,
// or a match that has ended), and a session that tells nothing is joinable.
// The game sets it; the session service reads it only to tell a directory.
#pragma once

#include <cstdint>

namespace kickmere {

constexpr uint32_t MATCH_ROOM_TOLD = 0x10000;

} // namespace kickmere
