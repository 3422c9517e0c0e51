// Writes the game's data file, kickmere.dat, at build time: the ball and the
// three player poses, drawn by the same artwork code the renderer falls back on,
// then the match's sounds, synthesised. With --icon it writes the game's icon
// at one size as a PNG instead, and with --svg as a scalable SVG, for the
// desktop's icon theme.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Png.h"
#include "render/Artwork.h"
#include "render/DataFile.h"

namespace {

constexpr int MAX_ICON_SIZE = 512;

int usage() {
    std::fprintf(stderr, "usage: makedat OUTPUT.dat\n       makedat --icon SIZE OUTPUT.png\n       makedat --svg OUTPUT.svg\n");
    return 2;
}

bool writeBytes(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

// The exit status of writing bytes to path, saying why when it fails.
int written(const char* path, const std::vector<uint8_t>& bytes) {
    if (writeBytes(path, bytes)) return 0;
    std::perror(path);
    return 1;
}

int writeIcon(const char* sizeText, const char* path) {
    char* end = nullptr;
    const long size = std::strtol(sizeText, &end, 10);
    if (*end != '\0' || size < 16 || size > MAX_ICON_SIZE) return usage();
    const int32_t n = static_cast<int32_t>(size);
    const std::vector<uint8_t> png = kickmere::encodePng(n, n, kickmere::drawIconArtwork(n));
    if (png.empty()) {
        std::fprintf(stderr, "makedat: the %ld pixel icon could not be compressed\n", size);
        return 1;
    }
    return written(path, png);
}

int writeSvg(const char* path) {
    const std::string svg = kickmere::drawIconSvg();
    return written(path, std::vector<uint8_t>(svg.begin(), svg.end()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--icon") == 0) return writeIcon(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--svg") == 0) return writeSvg(argv[2]);
    if (argc != 2) return usage();
    if (!kickmere::writeDataFile(argv[1], kickmere::gamePictures(), kickmere::gameSounds())) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
