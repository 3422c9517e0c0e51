// A file of the fuzzer's own that each input is written to, for targets that
// read their input by name as the game does. Removed when the fuzzer ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace kickmere {

// The same path on every call: made at the first, from a mkstemp pattern.
inline std::string scratchFile(const char* pattern) {
    static std::string path;
    if (path.empty()) {
        std::string name = pattern;
        const int fd = mkstemp(name.data());
        if (fd < 0) std::abort();
        close(fd);
        path = name;
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

inline void writeScratchFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) std::abort();
}

} // namespace kickmere
