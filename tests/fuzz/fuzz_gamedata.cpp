// kickmere.dat as the game reads it: whatever bytes lie in the file are
// opened, read and checked by loadDataFile, then what it loads is handed to
// the sounds and prepared and drawn by the renderer on a memory screen, as a
// match's first frame does. Nothing may crash, and nothing the check refuses
// may be loaded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <allegro.h>

#include "render/DataFile.h"
#include "render/Renderer.h"
#include "sound/Sound.h"

#include "../AllegroHeadless.h"
#include "ScratchFile.h"
#include "../WorldFixtures.h"

using namespace kickmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startHeadlessAllegro();
    const std::string path = scratchFile("/tmp/fuzz_gamedata_XXXXXX");
    writeScratchFile(path, data, size);
    DATAFILE* loaded = loadDataFile(path.c_str());
    if (loaded && !dataFileIsSound(std::vector<uint8_t>(data, data + size))) __builtin_trap();
    // A file that does not load leaves the built-in pictures, the same for
    // every input: only what loads is worth preparing.
    if (!loaded) return 0;
    useSoundSamples(loaded);
    World world = fixtures::defaultMatchWorld();
    std::vector<Controller> controllers(world.players.size(), Controller::ofKind(Chaser));
    discardDisplayState();
    drawFrame(world, controllers, Alone, loaded);
    drawFrame(world, controllers, Alone, loaded);
    discardDisplayState();
    useSoundSamples(nullptr);
    unload_datafile(loaded);
    return 0;
}
