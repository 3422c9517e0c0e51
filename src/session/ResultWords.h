// Result codes in words a player can act on, for the messages that report a
// failed session operation. The code itself stays in the message, for
// whoever maintains the game.
#pragma once

#include <cstdint>
#include <string>

namespace kickmere {

// What the code means, as the end of a sentence ("no session answered
// there"); a code this service does not know gives "an unexpected failure".
const char* resultWords(int32_t code);

// "WHAT: WORDS. Error 0x%08X." WHAT says what failed and names the address
// or the session it concerns.
std::string resultText(const std::string& what, int32_t code);

} // namespace kickmere
