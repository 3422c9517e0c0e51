// Until the configuration dialog exists, the program plays a standalone match
// with the settings a dialog left at its defaults would store.
#include "match/Match.h"
#include "match/MatchSettings.h"

int main() {
    kickmere::matchSettings = kickmere::MatchSettings::dialogDefaults();
    kickmere::matchSettings.networked = false;
    kickmere::runGame(nullptr);
    return 0;
}
