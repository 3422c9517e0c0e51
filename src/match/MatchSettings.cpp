/*
 * Holds the process-wide settings record, fills a fresh one with the dialog's defaults, and counts
 * the devices given a side.
 */
#include "match/MatchSettings.h"

#include <algorithm>

namespace kickmere {

MatchSettings matchSettings;

MatchSettings MatchSettings::dialogDefaults() {
    MatchSettings s;
    s.keypadSide = 1;
    s.keyboardSide = 2;
    s.mouseSide = 0;
    s.fieldShape = Rectangular;
    s.ballCount = 2;
    s.minComputerPlayers = 6;
    s.continuousPlay = true;
    s.networked = true;
    return s;
}

// Each comparison adds 0 or 1, so sides 1, 2, 0, 0 give 2.
int32_t MatchSettings::humans() const {
    return (keypadSide != 0) + (keyboardSide != 0) + (mouseSide != 0) + (gamepadSide != 0);
}

int32_t MatchSettings::seatsToAsk() const { return std::max(humans(), 1); }

} // namespace kickmere
