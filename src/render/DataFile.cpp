#include "render/DataFile.h"

#include <cstdio>

namespace kickmere {

namespace {

constexpr uint32_t fourCharacters(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

constexpr uint32_t UNPACKED_MAGIC = fourCharacters('s', 'l', 'h', '.');
constexpr uint32_t DATAFILE_MAGIC = fourCharacters('A', 'L', 'L', '.');
constexpr uint32_t PROPERTY_MAGIC = fourCharacters('p', 'r', 'o', 'p');
constexpr uint32_t NAME_PROPERTY = fourCharacters('N', 'A', 'M', 'E');
constexpr uint32_t BITMAP_TYPE = fourCharacters('B', 'M', 'P', ' ');
constexpr uint16_t BITMAP_DEPTH = 24;

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, uint16_t(value >> 16));
    put16(out, uint16_t(value));
}

void putBitmap(std::vector<uint8_t>& out, const NamedPicture& object) {
    put32(out, PROPERTY_MAGIC);
    put32(out, NAME_PROPERTY);
    put32(out, uint32_t(object.name.size()));
    out.insert(out.end(), object.name.begin(), object.name.end());

    const RgbPicture& picture = object.picture;
    uint32_t size = 6 + 3 * uint32_t(picture.pixels.size());
    put32(out, BITMAP_TYPE);
    put32(out, size); // stored size
    put32(out, size); // positive: not compressed
    put16(out, BITMAP_DEPTH);
    put16(out, uint16_t(picture.width));
    put16(out, uint16_t(picture.height));
    for (Rgb pixel : picture.pixels) {
        out.push_back(pixel.r);
        out.push_back(pixel.g);
        out.push_back(pixel.b);
    }
}

} // namespace

std::vector<uint8_t> encodeDataFile(const std::vector<NamedPicture>& objects) {
    std::vector<uint8_t> out;
    put32(out, UNPACKED_MAGIC);
    put32(out, DATAFILE_MAGIC);
    put32(out, uint32_t(objects.size()));
    for (const NamedPicture& object : objects) putBitmap(out, object);
    return out;
}

std::vector<NamedPicture> gamePictures() {
    return {
        {"BALL", drawBallArtwork()},
        {"PLAYER_A", drawPlayerArtwork(0)},
        {"PLAYER_B", drawPlayerArtwork(1)},
        {"PLAYER_C", drawPlayerArtwork(2)},
    };
}

bool writeDataFile(const std::string& path, const std::vector<NamedPicture>& objects) {
    std::vector<uint8_t> bytes = encodeDataFile(objects);
    std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    written = (std::fclose(file) == 0) && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace kickmere
