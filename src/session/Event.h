// Auto-reset events and waiting on one or either of two of them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace kickmere {

struct EventWaiter;

// An unnamed auto-reset event: set() signals it; a wait consumes the signal, so
// one set() releases exactly one wait. Starts not signalled. A wait sleeps
// until the signal comes: a waiting game takes no processor.
class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();
    // Waits until signalled, then clears the signal.
    void wait();
    // As wait(), but gives up after ms milliseconds; true when it was signalled.
    bool waitFor(int ms);
    // Clears and reports the signal without waiting.
    bool tryConsume();

private:
    friend int waitForEither(Event&, Event&, int);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<bool> signalled{false};  // written under `mutex`
    std::vector<EventWaiter*> waiters;
};

// Waits until a or b is signalled and consumes that one signal. Returns 0 for a,
// 1 for b, or -1 when ms (>= 0) milliseconds passed first; ms < 0 waits forever.
// When both are signalled, a wins and b stays signalled.
int waitForEither(Event& a, Event& b, int ms = -1);

} // namespace kickmere
