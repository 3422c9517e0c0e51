#include "match/MatchSettings.h"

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

int32_t MatchSettings::seatsToAsk() const {
    const int32_t humans = (keypadSide != 0) + (keyboardSide != 0) + (mouseSide != 0);
    return humans > 0 ? humans : 1;
}

} // namespace kickmere
