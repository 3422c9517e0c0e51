// How much processor time a process has taken, from /proc: what the tests
// and benchmarks read of the programs they start.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/types.h>

namespace kickmere {
namespace testing {

// The process's user and system time in clock ticks, all its threads; -1
// when it is gone.
inline long cpuTicks(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) return -1;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    text[n] = 0;
    const char* at = std::strrchr(text, ')'); // the name may hold spaces
    unsigned long user = 0, system = 0;
    if (!at || std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1;
    return long(user + system);
}

} // namespace testing
} // namespace kickmere
