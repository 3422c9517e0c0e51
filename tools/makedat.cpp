// Writes the game's data file, kickmere.dat, at build time: the ball and the
// three player poses, drawn by the same artwork code the renderer falls back on,
// then the match's sounds, synthesised. With --icon it writes the game's icon
// at one size as a PNG instead, for the desktop's icon theme.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Png.h"
#include "render/DataFile.h"

namespace {

constexpr int MAX_ICON_SIZE = 512;

int usage() {
    std::fprintf(stderr, "usage: makedat OUTPUT.dat\n       makedat --icon SIZE OUTPUT.png\n");
    return 2;
}

bool writeBytes(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

int writeIcon(const char* sizeText, const char* path) {
    char* end = nullptr;
    const long size = std::strtol(sizeText, &end, 10);
    if (*end != '\0' || size < 16 || size > MAX_ICON_SIZE) return usage();
    const int32_t n = static_cast<int32_t>(size);
    if (!writeBytes(path, kickmere::encodePng(n, n, kickmere::drawIconArtwork(n)))) {
        std::perror(path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--icon") == 0) return writeIcon(argv[2], argv[3]);
    if (argc != 2) return usage();
    if (!kickmere::writeDataFile(argv[1], kickmere::gamePictures(), kickmere::gameSounds())) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
