// Draws one frame of the match into a back buffer and copies it to the screen.
#pragma once

#include <vector>

#include "players/Controller.h"
#include "world/MatchRole.h"
#include "world/World.h"

struct DATAFILE;

namespace kickmere {

// data is the loaded "kickmere.dat", or null when it could not be loaded.
void drawFrame(World& world, const std::vector<Controller>& controllers, MatchRole role,
               DATAFILE* data);

} // namespace kickmere
