// Which part this machine plays in a match. Shared by the match loop and the
// renderer, which is handed it but does not use it.
#pragma once

#include <cstdint>

namespace kickmere {

enum MatchRole : int32_t {
    Client = 0, // joined another machine's session
    Server = 1, // hosts the session and owns the match
    Alone = 2,  // a standalone match
};

} // namespace kickmere
