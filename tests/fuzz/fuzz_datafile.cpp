// kickmere.dat is read from the working folder first, so it may come from
// anywhere: whatever the check lets through must load without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <allegro.h>

#include "render/DataFile.h"

#include "../AllegroHeadless.h"
#include "ScratchFile.h"

using namespace kickmere;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    installHeadlessAllegroOnce();
    const std::string path = scratchFile("/tmp/fuzz_datafile_XXXXXX");
    const std::vector<uint8_t> bytes(data, data + size);
    if (!dataFileIsSound(bytes)) return 0;
    writeScratchFile(path, bytes.data(), bytes.size());
    // A file the check passes holds bitmaps and samples only, and Allegro
    // loads them all.
    DATAFILE* loaded = load_datafile(path.c_str());
    if (!loaded) std::abort();
    for (DATAFILE* object = loaded; object->type != DAT_END; ++object)
        if ((object->type != DAT_BITMAP && object->type != DAT_SAMPLE) || !object->dat) std::abort();
    unload_datafile(loaded);
    return 0;
}
