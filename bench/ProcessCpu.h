// How much processor time a process has taken: what the CPU-share cases
// read of the games they start.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include "../tests/ProcessCpu.h"

namespace kickmere::bench {

// The process's user and system time in seconds, all its threads, from
// /proc; -1 when it is gone.
inline double cpuSeconds(pid_t pid) {
    const long ticks = testing::cpuTicks(pid);
    return ticks < 0 ? -1 : double(ticks) / double(sysconf(_SC_CLK_TCK));
}

} // namespace kickmere::bench
