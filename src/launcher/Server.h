// The server with no screen: hosts a session and its match with no window,
// no dialog and no sound, computer players in the host's own seats.
#pragma once

#include <string>

namespace kickmere {

// Hosts a session named sessionName (the computer's name when empty) and runs
// its match until SIGTERM or SIGINT, or until a limit ends it. Joins,
// departures and the score go to standard output. The exit status: 0 after a
// calm end, 1 when the session could not be hosted or failed the match.
int runServer(const std::string& sessionName);

// The server's frame limit unless --max-fps sets one: it has nobody to draw
// for, and flat out it would take a whole core.
constexpr int SERVER_FRAMES_PER_SECOND = 200;

} // namespace kickmere
