// Placeholder until the renderer lands: a black screen.
#include "render/Renderer.h"

#include <allegro.h>

namespace kickmere {

void drawFrame(World&, const std::vector<Controller>&, MatchRole, DATAFILE*) {}

} // namespace kickmere
