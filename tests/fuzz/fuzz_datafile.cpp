// kickmere.dat is read from the working folder first, so it may come from
// anywhere: whatever the check lets through must load without harm.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include <allegro.h>

#include "render/DataFile.h"

using namespace kickmere;

namespace {
std::string scratchFile() {
    static std::string path;
    if (path.empty()) {
        char name[] = "/tmp/fuzz_datafile_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        path = name;
        std::atexit([] { std::remove(path.c_str()); });
        install_allegro(SYSTEM_NONE, &errno, std::atexit);
    }
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = scratchFile();
    const std::vector<uint8_t> bytes(data, data + size);
    if (!dataFileIsSound(bytes)) return 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) std::abort();
    // A file the check passes holds bitmaps and samples only, and Allegro
    // loads them all.
    DATAFILE* loaded = load_datafile(path.c_str());
    if (!loaded) std::abort();
    for (DATAFILE* object = loaded; object->type != DAT_END; ++object)
        if ((object->type != DAT_BITMAP && object->type != DAT_SAMPLE) || !object->dat) std::abort();
    unload_datafile(loaded);
    return 0;
}
