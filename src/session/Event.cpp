/*
 * An event whose signal is used up by the one wait that takes it, and a wait on two such events at
 * once. set raises the flag, wakes one plain waiter and pokes each registered EventWaiter. A poke
 * is only a hint: the woken thread must still win the signal through tryConsume. Locks are taken
 * event first, then waiter, and waitForEither never holds its waiter's lock while taking an
 * event's.
 */
#include "session/Event.h"

#include <algorithm>
#include <chrono>

namespace kickmere {

// One waitForEither call: both events poke it when they are set.
struct EventWaiter {
    std::mutex mutex;
    std::condition_variable poked;
    bool wasPoked = false;
};

void Event::set() {
    // Waiters are poked under the event's lock: a waiter removes itself under the
    // same lock before it goes away, so none is poked after it is gone.
    std::lock_guard<std::mutex> lock(mutex);
    // Setting twice before anyone consumes still releases only one wait.
    signalled = true;
    changed.notify_one();
    for (EventWaiter* waiter : waiters) {
        std::lock_guard<std::mutex> waiterLock(waiter->mutex);
        waiter->wasPoked = true;
        waiter->poked.notify_all();
    }
}

void Event::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    signalled = false;
}

void Event::wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return signalled.load(); });
    signalled = false;
}

bool Event::waitFor(int ms) {
    // A negative ms only polls here, whereas in waitForEither it waits without limit.
    const auto limit = std::chrono::milliseconds(std::max(ms, 0));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex);
    if (!changed.wait_until(lock, deadline, [this] { return signalled.load(); })) return false;
    signalled = false;
    return true;
}

bool Event::tryConsume() {
    std::lock_guard<std::mutex> lock(mutex);
    return signalled.exchange(false);
}

namespace {

void addWaiter(std::mutex& mutex, std::vector<EventWaiter*>& waiters, EventWaiter* w) {
    std::lock_guard<std::mutex> lock(mutex);
    waiters.push_back(w);
}

void removeWaiter(std::mutex& mutex, std::vector<EventWaiter*>& waiters, EventWaiter* w) {
    std::lock_guard<std::mutex> lock(mutex);
    // Removes every match, so nothing is left behind when a and b are the same event.
    waiters.erase(std::remove(waiters.begin(), waiters.end(), w), waiters.end());
}

} // namespace

// Returns 0 for a, 1 for b and -1 on time-out. If both are set, a is taken and b stays signalled.
int waitForEither(Event& a, Event& b, int ms) {
    EventWaiter waiter;
    addWaiter(a.mutex, a.waiters, &waiter);
    addWaiter(b.mutex, b.waiters, &waiter);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    int result = -1;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(waiter.mutex);
            // Cleared before the events are tested: a set that lands after the tests then leaves
            // wasPoked true and the wait returns at once. Clearing it later could lose that poke.
            waiter.wasPoked = false;
        }
        if (a.tryConsume()) { result = 0; break; }
        if (b.tryConsume()) { result = 1; break; }
        std::unique_lock<std::mutex> lock(waiter.mutex);
        if (ms < 0) {
            waiter.poked.wait(lock, [&] { return waiter.wasPoked; });
        } else if (!waiter.poked.wait_until(lock, deadline, [&] { return waiter.wasPoked; })) {
            break;
        }
    }
    // Must happen before waiter goes out of scope, because the events hold raw pointers to it.
    removeWaiter(a.mutex, a.waiters, &waiter);
    removeWaiter(b.mutex, b.waiters, &waiter);
    return result;
}

} // namespace kickmere
