// The keys F1 shows over the field: those of each device that plays on this
// machine, and the match's own.
#pragma once

#include <string>
#include <vector>

#include "match/MatchSettings.h"
#include "players/Controller.h"

namespace kickmere {

// keypad and keyboard are the two key sets as the match drives them.
std::vector<std::string> keyHelpLines(const MatchSettings& settings, const Controller& keypad,
                                      const Controller& keyboard);

} // namespace kickmere
