// kickmere.dat as the game reads it: whatever bytes lie in the file are
// opened, read and checked by loadDataFile, then what it loads is handed to
// the sounds and prepared and drawn by the renderer on a memory screen, as a
// match's first frame does. Nothing may crash, and nothing the check refuses
// may be loaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <allegro.h>

#include "render/DataFile.h"
#include "render/Renderer.h"
#include "sound/Sound.h"

#include "../AllegroHeadless.h"
#include "../WorldFixtures.h"

using namespace kickmere;

namespace {
std::string scratchFile() {
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/fuzz_gamedata_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        path = name;
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    startHeadlessAllegro();
    const std::string path = scratchFile();
    writeFile(path, data, size);
    DATAFILE* loaded = loadDataFile(path.c_str());
    if (loaded && !dataFileIsSound(std::vector<uint8_t>(data, data + size))) __builtin_trap();
    // A file that does not load leaves the built-in pictures, the same for
    // every input: only what loads is worth preparing.
    if (!loaded) return 0;
    useSoundSamples(loaded);
    World world = fixtures::defaultMatchWorld();
    std::vector<Controller> controllers(world.players.size(), Controller::ofKind(Chaser));
    currentWorld = &world;
    discardDisplayState();
    drawFrame(world, controllers, Alone, loaded);
    drawFrame(world, controllers, Alone, loaded);
    currentWorld = nullptr;
    discardDisplayState();
    useSoundSamples(nullptr);
    unload_datafile(loaded);
    return 0;
}
