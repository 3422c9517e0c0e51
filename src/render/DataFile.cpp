/*
 * Turns named pictures and sounds into the bytes of an Allegro data file, and reads such a file
 * back and checks it. Writing runs from writeDataFile through encodeDataFile to one put function
 * per object kind, all appending to a single byte vector. Reading and checking are separate: the
 * read functions bound only the file's kind and size, and leave its format to dataFileIsSound.
 * That check passes one ByteReader from object to object, so each object's check has to leave it
 * exactly at the start of the next.
 */
#include "render/DataFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kickmere {

namespace {

// The first character lands in the top byte, so put32 writes the four in reading order: 's', 'l',
// 'h', '.' gives 0x736C682E. The casts through uint8_t keep a negative char from spreading its
// sign over the other bytes.
constexpr uint32_t fourCharacters(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

constexpr uint32_t UNPACKED_MAGIC = fourCharacters('s', 'l', 'h', '.');
constexpr uint32_t DATAFILE_MAGIC = fourCharacters('A', 'L', 'L', '.');
constexpr uint32_t PROPERTY_MAGIC = fourCharacters('p', 'r', 'o', 'p');
constexpr uint32_t NAME_PROPERTY = fourCharacters('N', 'A', 'M', 'E');
constexpr uint32_t LIST_END_TYPE = 0xFFFFFFFF;
constexpr uint32_t BITMAP_TYPE = fourCharacters('B', 'M', 'P', ' ');
constexpr uint32_t SAMPLE_TYPE = fourCharacters('S', 'A', 'M', 'P');
constexpr uint16_t BITMAP_DEPTH = 24;
constexpr uint16_t SAMPLE_BITS = 16;
// A sample's header: bits, frequency and length.
constexpr uint32_t SAMPLE_HEADER_SIZE = 8;

void put16(std::vector<uint8_t>& out, uint16_t value) {
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, uint16_t(value >> 16));
    put16(out, uint16_t(value));
}

// The length goes before the text and no terminating zero follows, so "BALL" takes 16 bytes: two
// tags, the length 4 and four letters. It has to come before the object's type, since
// objectIsSound reads properties first.
void putName(std::vector<uint8_t>& out, const std::string& name) {
    put32(out, PROPERTY_MAGIC);
    put32(out, NAME_PROPERTY);
    put32(out, uint32_t(name.size()));
    out.insert(out.end(), name.begin(), name.end());
}

void putBitmap(std::vector<uint8_t>& out, const NamedPicture& object) {
    putName(out, object.name);
    const RgbPicture& picture = object.picture;
    // Six bytes for depth, width and height, then three per pixel: a 10 x 10 picture gives 306.
    // Width and height are stored in 16 bits each, so neither may exceed 65535, and their product
    // must equal the pixel count.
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

// Allegro keeps 16-bit samples unsigned, centred on 0x8000, each value low
// byte first.
void putSample(std::vector<uint8_t>& out, const PcmSound& sound) {
    putName(out, sound.name);
    uint32_t size = SAMPLE_HEADER_SIZE + 2 * uint32_t(sound.values.size());
    put32(out, SAMPLE_TYPE);
    put32(out, size);
    put32(out, size);
    put16(out, SAMPLE_BITS);
    put16(out, uint16_t(sound.frequency));
    put32(out, uint32_t(sound.values.size()));
    for (int16_t value : sound.values) {
        // Flipping the top bit moves the signed range onto the unsigned one: -32768 becomes 0, 0
        // becomes 0x8000 and 32767 becomes 0xFFFF. The low byte then goes first, unlike the
        // header's numbers, so put16 can't be used here.
        uint16_t stored = uint16_t(value) ^ 0x8000u;
        out.push_back(uint8_t(stored));
        out.push_back(uint8_t(stored >> 8));
    }
}

// Reads big-endian numbers from a byte range, remembering whether it ran past
// the end.
struct ByteReader {
    const std::vector<uint8_t>& bytes;
    std::size_t at = 0;
    bool overrun = false;

    // The reader moves only after this test passes, so at never exceeds the size and the
    // subtraction can't wrap. Comparing against what is left also avoids the overflow that adding
    // a huge count to at could cause.
    bool has(std::size_t count) const { return !overrun && count <= bytes.size() - at; }
    uint32_t get32() {
        if (!has(4)) {
            // The flag stays set, so every later read gives 0 and callers may test it once after
            // several reads.
            overrun = true;
            return 0;
        }
        uint32_t value = (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) |
                         (uint32_t(bytes[at + 2]) << 8) | uint32_t(bytes[at + 3]);
        at += 4;
        return value;
    }
    // Does no bounds check and leaves the position alone: the caller must know that both bytes
    // exist.
    uint16_t get16At(std::size_t offset) const { return uint16_t((bytes[offset] << 8) | bytes[offset + 1]); }
    void skip(std::size_t count) {
        if (!has(count)) overrun = true;
        else at += count;
    }
};

// Expects the reader at the start of the object's body, with size bytes known to be there. Spare
// bytes after the pixels are accepted.
bool bitmapIsSound(const ByteReader& reader, uint32_t size) {
    if (size < 6) return false;
    int16_t bits = int16_t(reader.get16At(reader.at));
    // 64-bit values keep the product below exact: 65535 x 65535 pixels of 4 bytes would overflow
    // 32 bits and could pass as small.
    uint64_t width = reader.get16At(reader.at + 2);
    uint64_t height = reader.get16At(reader.at + 4);
    uint64_t bytesPerPixel;
    switch (bits) {
    case 8: bytesPerPixel = 1; break;
    case 15:
    case 16: bytesPerPixel = 2; break;
    case 24:
    case 32: bytesPerPixel = 3; break;
    case -32: bytesPerPixel = 4; break;
    default: return false;
    }
    return width > 0 && height > 0 && 6 + width * height * bytesPerPixel <= size;
}

// Allegro's loader reads the length it finds and that many values: they
// must all be inside the object.
bool sampleIsSound(const ByteReader& reader, uint32_t size) {
    if (size < SAMPLE_HEADER_SIZE) return false;
    int16_t bits = int16_t(reader.get16At(reader.at));
    uint64_t length = (uint64_t(reader.get16At(reader.at + 4)) << 16) | reader.get16At(reader.at + 6);
    // A negative depth marks stereo, with two values per unit of length. At -16 bits a length of
    // 100 needs 8 + 100 x 2 x 2 = 408 bytes.
    uint64_t channels = bits < 0 ? 2 : 1;
    uint64_t bytesPerValue;
    switch (bits < 0 ? -bits : bits) {
    case 8: bytesPerValue = 1; break;
    case 16: bytesPerValue = 2; break;
    default: return false;
    }
    return SAMPLE_HEADER_SIZE + length * channels * bytesPerValue <= size;
}

// The object types the game's file may hold, each with the check of its
// insides. Allegro's loader trusts every type's fields (one it does not know
// is read through a null pointer), so a file holding any other type is refused.
struct ObjectCheck {
    uint32_t type;
    bool (*isSound)(const ByteReader& reader, uint32_t size);
};

const ObjectCheck ACCEPTED_OBJECTS[] = {
    {BITMAP_TYPE, bitmapIsSound},
    {SAMPLE_TYPE, sampleIsSound},
};

// Gives null for a type not in the table, which objectIsSound treats as a refusal.
const ObjectCheck* checkFor(uint32_t type) {
    for (const ObjectCheck& check : ACCEPTED_OBJECTS)
        if (check.type == type) return &check;
    return nullptr;
}

bool objectIsSound(ByteReader& reader) {
    uint32_t type = reader.get32();
    // Running past the end also ends this loop, because get32 then returns 0, which isn't the
    // property tag.
    while (type == PROPERTY_MAGIC) {
        // Allegro ends its list of an object's properties at this type, and
        // a property carrying it would never be freed.
        if (reader.get32() == LIST_END_TYPE) return false;
        // The inner call takes the length and moves past it before skip moves over the property's
        // contents.
        reader.skip(reader.get32());
        type = reader.get32();
    }
    uint32_t stored = reader.get32();
    int32_t unpacked = int32_t(reader.get32());
    // Both sizes must agree, as putBitmap and putSample write them; a negative second size marks
    // compressed data. The has test must come before the type's check, which reads the body's
    // fields without bounds checks of its own.
    if (reader.overrun || unpacked < 0 || uint32_t(unpacked) != stored || !reader.has(stored)) return false;
    const ObjectCheck* check = checkFor(type);
    if (!check || !check->isSound(reader, stored)) return false;
    reader.skip(stored);
    return !reader.overrun;
}

} // namespace

bool dataFileIsSound(const std::vector<uint8_t>& bytes) {
    ByteReader reader{bytes};
    if (reader.get32() != UNPACKED_MAGIC || reader.get32() != DATAFILE_MAGIC) return false;
    uint32_t count = reader.get32();
    // The count comes from the file and may be far too large, but nothing is allocated from it,
    // and the first object that doesn't fit ends the walk.
    for (uint32_t i = 0; i < count && !reader.overrun; ++i)
        if (!objectIsSound(reader)) return false;
    // The last object must end exactly at the file's end, so trailing bytes are refused. A bare
    // 12-byte header with a count of 0 passes.
    return !reader.overrun && reader.at == bytes.size();
}

DataFileBytes readDataFile(const char* path) {
    // O_NONBLOCK: opening a pipe would otherwise wait for a writer for ever.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        DataFileBytes read;
        // ENOTDIR means that a part of the path before the last is not a directory, so the file
        // can't be there either.
        read.missing = errno == ENOENT || errno == ENOTDIR;
        if (!read.missing) read.problem = std::string("cannot read ") + path + ": " + std::strerror(errno);
        return read;
    }
    DataFileBytes read = readOpenDataFile(fd, path);
    close(fd);
    return read;
}

// Reads from the descriptor's current position and leaves closing it to the caller. An empty
// regular file yields no bytes and no problem; dataFileIsSound then refuses it, as it has no magic
// number.
DataFileBytes readOpenDataFile(int fd, const char* path) {
    DataFileBytes read;
    const std::string name = path;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        read.problem = "cannot read " + name + ": " + std::strerror(errno);
        return read;
    }
    if (!S_ISREG(info.st_mode)) {
        read.problem = name + " is not a regular file";
        return read;
    }
    const std::string tooLarge = name + " is larger than " + std::to_string(MAX_DATA_FILE_BYTES) + " bytes";
    if (uint64_t(info.st_size) > MAX_DATA_FILE_BYTES) {
        read.problem = tooLarge;
        return read;
    }
    // Comes after the size test, so a huge reported size can't cause a huge allocation.
    read.bytes.reserve(std::size_t(info.st_size));
    uint8_t chunk[16384];
    for (;;) {
        // The leading :: is needed because the local variable read hides the system call.
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal that interrupts the call before any data arrives is not a failure, so the read
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) read.problem = "cannot read " + name + ": " + std::strerror(errno);
            break;
        }
        // A file that grows while it is read is held to the same bound.
        if (read.bytes.size() + std::size_t(n) > MAX_DATA_FILE_BYTES) {
            read.problem = tooLarge;
            break;
        }
        read.bytes.insert(read.bytes.end(), chunk, chunk + n);
    }
    // A failure partway through drops what was already read, so a problem never comes with partial
    // bytes.
    if (!read.problem.empty()) read.bytes.clear();
    return read;
}

std::vector<uint8_t> encodeDataFile(const std::vector<NamedPicture>& objects, const std::vector<PcmSound>& sounds) {
    std::vector<uint8_t> out;
    put32(out, UNPACKED_MAGIC);
    put32(out, DATAFILE_MAGIC);
    // The count covers both lists and must match what the two loops append. Pictures go first, so
    // the four from gamePictures keep indices 0 to 3 and the first sound gets 4.
    put32(out, uint32_t(objects.size() + sounds.size()));
    for (const NamedPicture& object : objects) putBitmap(out, object);
    for (const PcmSound& sound : sounds) putSample(out, sound);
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

bool writeDataFile(const std::string& path, const std::vector<NamedPicture>& objects,
                   const std::vector<PcmSound>& sounds) {
    std::vector<uint8_t> bytes = encodeDataFile(objects, sounds);
    // The temporary file sits beside the target, so the rename stays within one directory.
    std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that it runs even after a short write. Its result counts too, because
    // buffered bytes may reach the disk only then, and a full disk may show up only here.
    written = (std::fclose(file) == 0) && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace kickmere
