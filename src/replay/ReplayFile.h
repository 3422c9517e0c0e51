// The replay file: what a match was built from, then the state of the world
// at moments of the match, each with its time. Written while a match is
// played, read back by the replay. The reader is bounded and checked like the
// game's message readers: a damaged or cut file gives the frames before the
// damage and says what is wrong, never more.
//
// Layout, every number little-endian:
//   8 bytes  "KMREPLAY"
//   u16      version (1)
//   u16      term count (9), then that many u16 words: the seven join terms,
//            the goal limit and the minute limit
//   records, each a u8 type:
//     1 frame:  u32 milliseconds since the recording began (never falling),
//               u16 word count, then a snapshot message of exactly that many words
//     2 result: u16 side count (1 to 16), then one u16 per side: goals scored
//     3 end:    the recording was closed; nothing may follow
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "net/GameMessages.h"
#include "world/MatchLimits.h"

namespace kickmere {

constexpr char REPLAY_MAGIC[8] = {'K', 'M', 'R', 'E', 'P', 'L', 'A', 'Y'};
constexpr uint16_t REPLAY_VERSION = 1;
constexpr uint16_t REPLAY_TERM_WORDS = 9;
// A larger file is refused before it is read: at the recording rate below an
// hour of a full match takes about a tenth of this.
constexpr size_t MAX_REPLAY_BYTES = size_t(256) << 20;
// The recorder keeps at most one frame per this many milliseconds.
constexpr uint32_t RECORD_INTERVAL_MS = 10;

enum ReplayRecord : uint8_t { RECORD_FRAME = 1, RECORD_RESULT = 2, RECORD_END = 3 };

struct ReplayFrame {
    uint32_t ms = 0;
    size_t offset = 0; // of the first word in the file's bytes
    uint16_t words = 0;
};

struct Replay {
    std::vector<uint8_t> bytes;
    JoinTerms terms;
    MatchLimits limits;
    std::vector<ReplayFrame> frames;
    std::vector<int32_t> result; // empty unless the match ended at a limit
    bool closed = false;         // the end record was read
    // Empty for a whole file; otherwise what is wrong, after the frames kept.
    std::string problem;

    // The snapshot message of frame i (i < frames.size()).
    GameMessage snapshot(size_t i) const;
};

// Reads a replay held in memory (the bytes are copied). False when not even
// the header can be used (problem says why); true otherwise, with problem set
// when the records stop early.
bool readReplay(const uint8_t* data, size_t size, Replay* out);
bool readReplayBytes(std::vector<uint8_t> bytes, Replay* out);
// Reads a file, refusing one larger than MAX_REPLAY_BYTES.
bool readReplayFile(const char* path, Replay* out);

// Writes a replay as the match is played. A failed write stops the recording
// and is said once on standard error; the match goes on.
struct ReplayWriter {
    FILE* file = nullptr;
    std::string path;
    bool haveFrame = false;
    uint32_t lastMs = 0;

    bool open(const std::string& path, const JoinTerms& terms, const MatchLimits& limits);
    bool recording() const { return file != nullptr; }
    // Whether a frame at ms would be kept: unless one was kept less than
    // RECORD_INTERVAL_MS ago; force keeps it anyway (the last state before
    // the end). Asked first, a frame that would be dropped is never encoded.
    bool keeps(uint32_t ms, bool force = false) const;
    // Keeps the frame when keeps(ms, force) says so.
    void frame(uint32_t ms, const GameMessage& snapshot, bool force = false);
    void result(const std::vector<int32_t>& scoredPerSide);
    // Writes the end record and closes the file.
    void close();

private:
    void put(const std::vector<uint8_t>& bytes);
};

} // namespace kickmere
