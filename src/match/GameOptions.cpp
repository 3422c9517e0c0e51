/*
 * Holds the process-wide options and paces frames against a schedule of due times one period
 * apart, sleeping only when a frame comes early.
 */
#include "match/GameOptions.h"

#include <thread>

namespace kickmere {

GameOptions gameOptions;

FramePacer::Clock::duration FramePacer::period() const {
    if (!limited()) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / maxFps));
}

FramePacer::Clock::time_point FramePacer::startOfFrame(Clock::time_point now) {
    // At 100 frames a second with 50 ms due, a frame at 58 starts at once and leaves 60 due; one
    // at 61 restarts the schedule.
    if (!started || now > due + period()) {
        started = true;
        due = now;
    }
    Clock::time_point start = due > now ? due : now;
    due += period();
    return start;
}

void FramePacer::waitForNextFrame() {
    if (!limited()) return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point start = startOfFrame(now);
    if (start > now) std::this_thread::sleep_until(start);
}

} // namespace kickmere
