// The open session the launcher hands to the match. The launcher owns the one
// instance for the whole run; the match only borrows it.
#pragma once

#include <atomic>
#include <cstdint>

#include "session/DirectPlay.h"

namespace kickmere {

struct ConnectionInfo {
    DirectPlay* directPlay = nullptr; // the open session, or none
    Event* receiveEvent = nullptr;    // signalled whenever a message for the local player arrives
    DPID localPlayerId = 0;
    // Non-zero when this machine hosts; the message thread sets it when the
    // session makes this machine the host.
    std::atomic<int32_t> isHost{0};
};

} // namespace kickmere
