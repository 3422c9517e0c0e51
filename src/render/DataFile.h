// Writes Allegro data files (the uncompressed "slh." / "ALL." form) holding
// named 24-bit bitmaps and 16-bit samples, without Allegro: the build makes
// kickmere.dat with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/Artwork.h"
#include "sound/Samples.h"

namespace kickmere {

struct NamedPicture {
    std::string name;
    RgbPicture picture;
};

// The file's bytes: numbers big-endian, each bitmap 24 bits deep with its
// pixels as red, green, blue bytes row by row, then each sound as a 16-bit
// mono sample; every object with a NAME property.
std::vector<uint8_t> encodeDataFile(const std::vector<NamedPicture>& objects,
                                    const std::vector<PcmSound>& sounds = {});

// The four pictures the renderer reads by index: the ball, then the player's
// rest pose and its two running poses. Their names sort in the same order, so
// a file re-saved by Allegro's own tools keeps them at the same indices.
std::vector<NamedPicture> gamePictures();

// Writes the file through a temporary name and renames it, so that a failed
// write never leaves a half file behind. Returns false on failure.
bool writeDataFile(const std::string& path, const std::vector<NamedPicture>& objects,
                   const std::vector<PcmSound>& sounds = {});

// True when bytes are an uncompressed Allegro data file that holds bitmap and
// sample objects only, each with its properties and its pixels or sound
// values wholly inside the file. Allegro's loader trusts the sizes and types
// it reads and crashes on a cut, damaged or crafted file, so the game checks
// the file this way before handing it over. Compressed files, compressed
// sprites, nested files and every other object type are refused: the game's
// own file holds plain bitmaps and samples alone.
bool dataFileIsSound(const std::vector<uint8_t>& bytes);

// The most a data file may hold: the game's own is about 64 KB. Anything
// larger is not read at all, so that a huge file or an endless one (a link to
// /dev/zero) costs nothing.
constexpr std::size_t MAX_DATA_FILE_BYTES = 16u << 20;

// A data file's bytes as read through one open, or why they were not.
struct DataFileBytes {
    std::vector<uint8_t> bytes;
    // Empty when the bytes were read; else one line for the player, naming
    // the file. A file that is not there says nothing: the game looks in the
    // next place.
    std::string problem;
    bool missing = false;
};

// Opens path once (never waiting on a pipe) and reads it through that one
// descriptor: see readOpenDataFile.
DataFileBytes readDataFile(const char* path);
// Reads a file already open: it must be a regular file of at most
// MAX_DATA_FILE_BYTES, checked before a byte is read and again while reading,
// in case it grows. path only names it in the problem.
DataFileBytes readOpenDataFile(int fd, const char* path);

} // namespace kickmere
