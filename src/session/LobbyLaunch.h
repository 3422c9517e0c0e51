// Handing connection settings from the lobby launcher to the program it starts:
// a sealed anonymous memory file, inherited across exec, whose descriptor number
// travels in an environment variable. Only this user's processes can open it.
#pragma once

#include <string>

#include "session/LobbySettings.h"

namespace kickmere {

constexpr const char* LOBBY_FD_VARIABLE = "KICKMERE_LOBBY_FD";

// A sealed, read-only descriptor holding text, positioned at its start, that is
// inherited by exec; -1 on failure.
int createSettingsDescriptor(const std::string& text);
// In the launched program: DPERR_NOTLOBBIED without the variable, else the
// parse result. Closes the descriptor and removes the variable.
int32_t readInheritedLobbySettings(LobbySettings* out);

} // namespace kickmere
