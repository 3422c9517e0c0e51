// Brief busy waits, for the moments when the answer is microseconds away.
//
// Waking a thread that sleeps costs tens of microseconds on a loaded or
// virtual machine: more than a message's whole trip between two programs on
// one machine. sched_yield is no cheaper way to wait: the yielding thread
// gives up the rest of its turn, and when it shares a processor with a thread
// that polls for its work (the game's own loops do), it gets the processor
// back only a scheduler slice later, milliseconds on.
#pragma once

#include <chrono>

namespace kickmere {

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// Spins until ready() or until `limit` has passed; returns ready().
template <typename Ready>
bool spinUntil(Ready ready, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        cpuRelax();
    }
    return true;
}

} // namespace kickmere
