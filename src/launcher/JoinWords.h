// What the player is told when a join came to nothing after the session was
// joined: the host refused it, or nobody answered it.
#pragma once

#include <string>

#include "net/GameMessages.h"

namespace kickmere {

struct ConnectionInfo;

// The session's name as the session gives it, made fit to show; "" when unknown.
std::string joinedSessionName(ConnectionInfo& info);

// Why the host refused; for a full match its free seats and the seats asked for.
std::string refusedJoinText(const JoinRefusal& refusal, const std::string& sessionName);
// Nobody answered the request within the join's limit.
std::string unansweredJoinText(const std::string& sessionName);

} // namespace kickmere
