// Little-endian fields in and out of a datagram, shared by every message set
// of the service (the session's control messages, discovery, the directory).
// The reader checks every read against the bytes left: one read past the end
// marks the whole decode failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "session/DirectPlay.h"

namespace kickmere {
namespace wire {

class Writer {
public:
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { for (int i = 0; i < 2; ++i) bytes.push_back(uint8_t(v >> (8 * i))); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i))); }
    void u64(uint64_t v) { for (int i = 0; i < 8; ++i) bytes.push_back(uint8_t(v >> (8 * i))); }
    void raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
    void guid(const GUID& g) { raw(g.bytes, 16); }
    void name(const std::string& s) {
        size_t n = s.size() > MAX_NAME_LENGTH ? MAX_NAME_LENGTH : s.size();
        u8(uint8_t(n));
        raw(reinterpret_cast<const uint8_t*>(s.data()), n);
    }
};

// Reads fields in order; any read past the end marks the whole decode failed.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p(data), left(size) {}
    bool ok = true;
    bool atEnd() const { return ok && left == 0; }
    bool take(void* out, size_t n) {
        if (!ok || left < n) { ok = false; return false; }
        if (n) std::memcpy(out, p, n);
        p += n; left -= n;
        return true;
    }
    uint8_t u8() { uint8_t b[1] = {0}; take(b, 1); return b[0]; }
    uint16_t u16() { uint8_t b[2] = {0}; take(b, 2); return uint16_t(b[0] | b[1] << 8); }
    uint32_t u32() {
        uint8_t b[4] = {0}; take(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint64_t u64() { uint64_t lo = u32(); uint64_t hi = u32(); return lo | hi << 32; }
    GUID guid() { GUID g; take(g.bytes, 16); return g; }
    std::string name() {
        size_t n = u8();
        std::string s(n, '\0');
        if (!take(&s[0], n)) return std::string();
        if (s.find('\0') != std::string::npos) ok = false;
        return s;
    }
    bool magic(const uint8_t expected[4]) {
        uint8_t m[4];
        if (!take(m, 4) || std::memcmp(m, expected, 4) != 0) ok = false;
        return ok;
    }
private:
    const uint8_t* p;
    size_t left;
};

// What one kind of message carries, in wire order: each message set has a
// table of these, and its encoder and decoder both walk it, so that every
// layout is written down once.
template <typename Kind, typename Part>
struct MessageLayout {
    Kind kind;
    std::vector<Part> parts;
};

// The layout of kind in table, or null for a kind the table does not know.
template <typename Kind, typename Part>
const MessageLayout<Kind, Part>* layoutIn(const std::vector<MessageLayout<Kind, Part>>& table, Kind kind) {
    for (const MessageLayout<Kind, Part>& l : table)
        if (l.kind == kind) return &l;
    return nullptr;
}

// Reads every part of a layout with readPart(reader, part, message), in
// order; false when there is no layout, a part is refused, or bytes are left.
template <typename Layout, typename ReadPart, typename Message>
bool readLayout(Reader& r, const Layout* layout, ReadPart readPart, Message* m) {
    if (!layout) return false;
    for (auto part : layout->parts)
        if (!readPart(r, part, m)) return false;
    return r.atEnd();
}

} // namespace wire
} // namespace kickmere
