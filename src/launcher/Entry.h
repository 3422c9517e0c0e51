// The program entry: lobby launch or configuration window, the match, the chat
// window, and the teardown in a fixed order.
#pragma once

#include <cstdint>

namespace kickmere {

struct ConnectionInfo;
struct KeptSettings;

// The exit status of a run whose join came to nothing: the host refused it
// (its match has no room for this machine), or nobody answered it.
constexpr int JOIN_REFUSED_EXIT_STATUS = 3;
constexpr int JOIN_UNANSWERED_EXIT_STATUS = 4;

// Empties the connection, makes its events, starts the message thread, then
// takes the lobby's session or shows the configuration window. 0 when a way on
// was chosen (lobby, Host, Join or Standalone). The window opens with kept
// and leaves its choices there; a lobby plays with kept as it stands.
int32_t startConnection(ConnectionInfo& info, KeptSettings& kept);
// Stops the message thread, then destroys the player, closes the session and
// releases it, then closes the receive event. A second call finds nothing to do.
int32_t closeConnection(ConnectionInfo& info);
// The whole run, after reading the command line into gameOptions; the
// process's exit code.
int runLauncher(int argc, const char* const* argv);

// Whether the message thread is running (for the teardown's checks).
bool messageThreadRunning();

} // namespace kickmere
