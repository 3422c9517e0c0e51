// Writes the game's data file, kickmere.dat, at build time: the ball and the
// three player poses, drawn by the same artwork code the renderer falls back on.
#include <cstdio>

#include "render/DataFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makedat OUTPUT.dat\n");
        return 2;
    }
    if (!kickmere::writeDataFile(argv[1], kickmere::gamePictures())) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
