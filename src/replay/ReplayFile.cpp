/*
 * Writes a match recording and reads it back, both through byte-by-byte little-endian code. On
 * reading, a path or memory block ends up in readReplayBytes, which moves the bytes into the
 * Replay and walks them with one ByteReader: first the fixed header, then records until the end
 * record or the first damage. A bad header makes the read fail; a bad record only stops it,
 * keeping what came before. On writing, open must come first, then frame and result, then close.
 * The writer's open file is the state they share: once it is null, frame, result and close do
 * nothing.
 */
#include "replay/ReplayFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace kickmere {

namespace {
// REPLAY_MAGIC is an array of eight characters without a closing zero, so sizeof gives exactly the
// bytes that stand in the file.
constexpr size_t MAGIC_BYTES = sizeof REPLAY_MAGIC;

// Reads little-endian numbers in order and never past the end.
struct ByteReader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    // Written as a subtraction because at + n could wrap for a huge n; it relies on at never
    // passing size. The number readers below do not check for themselves, so each read must be
    // covered by a has() or an equivalent test first.
    bool has(size_t n) const { return n <= size - at; }
    uint8_t u8() { return data[at++]; }
    uint16_t u16() {
        const uint16_t v = uint16_t(data[at] | data[at + 1] << 8);
        at += 2;
        return v;
    }
    uint32_t u32() {
        // Each byte is widened before its shift: a plain uint8_t becomes a signed int, and a top
        // byte of 0x80 or more shifted by 24 would run into the sign bit.
        const uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                           uint32_t(data[at + 3]) << 24;
        at += 4;
        return v;
    }
};

void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

std::string problemAt(size_t offset, const char* what) { return std::string(what) + " at byte " + std::to_string(offset); }

bool readHeader(ByteReader& r, Replay* out) {
    if (!r.has(MAGIC_BYTES) || std::memcmp(r.data, REPLAY_MAGIC, MAGIC_BYTES) != 0) {
        out->problem = "not a kickmere replay";
        return false;
    }
    r.at = MAGIC_BYTES;
    if (!r.has(4)) {
        out->problem = "the header is cut short";
        return false;
    }
    const uint16_t version = r.u16();
    if (version != REPLAY_VERSION) {
        out->problem = "replay version " + std::to_string(version) + " is not one this kickmere plays (it plays " +
                       std::to_string(REPLAY_VERSION) + ")";
        return false;
    }
    // One check covers all nine words, 18 bytes, so the reads below need none: seven join terms
    // and two limits. A whole header is thus 8 + 4 + 18 = 30 bytes.
    if (r.u16() != REPLAY_TERM_WORDS || !r.has(2 * REPLAY_TERM_WORDS)) {
        out->problem = "the header's match terms are damaged";
        return false;
    }
    // The file leaves out the message's kind word, so it is put back in front to let the ordinary
    // join message reader decode the terms.
    GameMessage terms = {JOIN_ACCEPT};
    for (size_t w = 1; w < JOIN_ACCEPT_HEADER_WORDS; ++w) terms.push_back(r.u16());
    JoinAccept accept;
    readJoinAccept(terms, &accept); // eight words: always read
    out->terms = accept.terms;
    out->limits.goals = r.u16();
    out->limits.minutes = r.u16();
    if (out->limits.goals > MAX_GOAL_LIMIT || out->limits.minutes > MAX_MINUTE_LIMIT) {
        out->problem = "the header's limits are out of range";
        return false;
    }
    return true;
}

// One frame record after its type byte; false (with the problem) when damaged.
bool readFrame(ByteReader& r, Replay* out, size_t start) {
    // Six bytes are the u32 time and the u16 word count; the type byte is already consumed.
    if (!r.has(6)) {
        out->problem = problemAt(start, "a frame is cut short");
        return false;
    }
    ReplayFrame f;
    f.ms = r.u32();
    f.words = r.u16();
    // Equal times are accepted, since a forced frame may be written with the time of the one
    // before it.
    if (!out->frames.empty() && f.ms < out->frames.back().ms) {
        out->problem = problemAt(start, "a frame's time goes backwards");
        return false;
    }
    if (!r.has(size_t(f.words) * 2)) {
        out->problem = problemAt(start, "a frame is cut short");
        return false;
    }
    f.offset = r.at;
    r.at += size_t(f.words) * 2;
    // The frame goes into the list before it is checked because snapshot() finds its words through
    // frames; a snapshot that does not decode is taken out again, so every frame left in the list
    // is readable.
    out->frames.push_back(f);
    SnapshotView view;
    if (!readSnapshot(out->snapshot(out->frames.size() - 1), &view)) {
        out->frames.pop_back();
        out->problem = problemAt(start, "a frame does not hold a whole snapshot");
        return false;
    }
    return true;
}

bool readResult(ByteReader& r, Replay* out, size_t start) {
    if (!r.has(2)) {
        out->problem = problemAt(start, "the result is cut short");
        return false;
    }
    const uint16_t sides = r.u16();
    if (sides < 1 || sides > MAX_RESULT_SIDES || !r.has(size_t(sides) * 2)) {
        out->problem = problemAt(start, "the result is damaged");
        return false;
    }
    // Cleared only after the checks, so a damaged second result leaves the first in place, while a
    // sound one replaces it.
    out->result.clear();
    for (uint16_t s = 0; s < sides; ++s) out->result.push_back(r.u16());
    return true;
}

// The loop condition guarantees the type byte, and start keeps its offset for the messages. Only
// an end record that is also the last byte of the file sets closed and returns true; running out
// of bytes without one counts as a cut file.
bool readRecords(ByteReader& r, Replay* out) {
    while (r.at < r.size) {
        const size_t start = r.at;
        switch (r.u8()) {
        case RECORD_FRAME:
            if (!readFrame(r, out, start)) return false;
            break;
        case RECORD_RESULT:
            if (!readResult(r, out, start)) return false;
            break;
        case RECORD_END:
            if (r.at != r.size) {
                out->problem = problemAt(r.at, "bytes follow the end of the recording");
                return false;
            }
            out->closed = true;
            return true;
        default:
            out->problem = problemAt(start, "an unknown record");
            return false;
        }
    }
    out->problem = "the file is cut short: the recording's end is missing";
    return false;
}
} // namespace

GameMessage Replay::snapshot(size_t i) const {
    const ReplayFrame& f = frames[i];
    GameMessage m(f.words);
    for (size_t w = 0; w < f.words; ++w) m[w] = uint16_t(bytes[f.offset + 2 * w] | bytes[f.offset + 2 * w + 1] << 8);
    return m;
}

bool readReplay(const uint8_t* data, size_t size, Replay* out) {
    // One byte over the limit is enough for readReplayBytes to refuse the data, so an oversized
    // block is never copied whole.
    return readReplayBytes(std::vector<uint8_t>(data, data + std::min(size, MAX_REPLAY_BYTES + 1)), out);
}

bool readReplayBytes(std::vector<uint8_t> bytes, Replay* out) {
    *out = Replay();
    if (bytes.size() > MAX_REPLAY_BYTES) {
        out->problem = "the file is larger than a replay can be";
        return false;
    }
    out->bytes = std::move(bytes);
    // The reader points into out->bytes and the frames hold offsets into it, so the vector must
    // stay as it is from here on.
    ByteReader r{out->bytes.data(), out->bytes.size()};
    if (!readHeader(r, out)) return false;
    // The return value is dropped on purpose: damaged records still leave a usable replay, and
    // out->problem tells the caller about them.
    readRecords(r, out);
    return true;
}

bool readReplayFile(const char* path, Replay* out) {
    *out = Replay();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        out->problem = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    char chunk[1 << 16];
    // The last read usually comes up short and sets the stream's fail state, yet gcount still
    // gives the bytes it got. Reading stops at most one chunk past the limit, enough for the size
    // check to refuse the file.
    while (in && bytes.size() <= MAX_REPLAY_BYTES) {
        in.read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    if (in.bad()) {
        out->problem = "it cannot be read";
        return false;
    }
    return readReplayBytes(std::move(bytes), out);
}

bool ReplayWriter::open(const std::string& where, const JoinTerms& t, const MatchLimits& limits) {
    path = where;
    file = std::fopen(where.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "kickmere: cannot record into %s: %s\n", where.c_str(), std::strerror(errno));
        return false;
    }
    std::vector<uint8_t> header(REPLAY_MAGIC, REPLAY_MAGIC + MAGIC_BYTES);
    putU16(header, REPLAY_VERSION);
    putU16(header, REPLAY_TERM_WORDS);
    // The terms as the acceptance lays them out, without its kind and seats.
    JoinAccept accept;
    accept.terms = t;
    const GameMessage terms = encodeJoinAccept(accept);
    for (size_t w = 1; w < JOIN_ACCEPT_HEADER_WORDS; ++w) putU16(header, terms[w]);
    putU16(header, wordOfInt(limits.goals));
    putU16(header, wordOfInt(limits.minutes));
    put(header);
    // put clears file when a write fails, so this is false if the header could not be written.
    return recording();
}

// A time before the last frame kept counts as that frame's own time.
bool ReplayWriter::keeps(uint32_t ms, bool force) const {
    if (!file) return false;
    // With a frame kept at 100 ms, 109 is dropped and 110 is kept. The ms > lastMs test comes
    // first because 95 - 100 in unsigned arithmetic would wrap to a huge gap.
    return !haveFrame || force || (ms > lastMs && ms - lastMs >= RECORD_INTERVAL_MS);
}

void ReplayWriter::frame(uint32_t ms, const GameMessage& snapshot, bool force) {
    if (!keeps(ms, force) || snapshot.size() > 0xFFFF) return;
    // Only a forced frame can get here with an earlier time. Forced at 480 after one at 500, it is
    // stored as 500, because the reader refuses times that fall.
    if (haveFrame && ms < lastMs) ms = lastMs;
    haveFrame = true;
    lastMs = ms;
    std::vector<uint8_t> record = {RECORD_FRAME};
    record.reserve(7 + 2 * snapshot.size());
    putU32(record, ms);
    putU16(record, uint16_t(snapshot.size()));
    for (uint16_t w : snapshot) putU16(record, w);
    put(record);
}

void ReplayWriter::result(const std::vector<int32_t>& scored) {
    const size_t sides = std::min(scored.size(), size_t(MAX_RESULT_SIDES));
    // The reader refuses a result with no sides, so none is written.
    if (!file || sides == 0) return;
    std::vector<uint8_t> record = {RECORD_RESULT};
    putU16(record, uint16_t(sides));
    for (size_t s = 0; s < sides; ++s) putU16(record, wordOfInt(scored[s]));
    put(record);
}

void ReplayWriter::close() {
    if (!file) return;
    put({RECORD_END});
    // fwrite may only have filled the buffer, so a full disk can first show when fclose flushes
    // it. put may already have closed the file, hence the second test of file.
    if (file && std::fclose(file) != 0)
        std::fprintf(stderr, "kickmere: the recording %s could not be finished: %s\n", path.c_str(),
                     std::strerror(errno));
    file = nullptr;
}

void ReplayWriter::put(const std::vector<uint8_t>& bytes) {
    // After a failure file is null, so later calls return here and the message is printed once.
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return;
    std::fprintf(stderr, "kickmere: recording into %s stopped: %s\n", path.c_str(), std::strerror(errno));
    std::fclose(file);
    file = nullptr;
}

} // namespace kickmere
