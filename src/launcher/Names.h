// The names a hosted session and its local player go by.
#pragma once

#include <string>

namespace kickmere {

constexpr int NAME_BUFFER_SIZE = 200;

// The computer's name, or "Session" when it cannot be read.
std::string sessionName();
// The user's login name, or "unknown" when it cannot be read.
std::string playerName();
// A name read into a buffer of NAME_BUFFER_SIZE, or the fallback when the read
// failed (null) or gave nothing.
std::string nameOr(const char* read, const char* fallback);

} // namespace kickmere
