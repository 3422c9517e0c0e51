// Playing a recording back: which of its frames shows, whether it is paused,
// and the world it is drawn in. The keys: Space pauses and plays on, Left and
// Right step one frame back and on, Down and Up a second back and on; a step
// pauses the replay.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "players/Controller.h"
#include "replay/ReplayFile.h"
#include "render/Renderer.h"
#include "world/World.h"

struct DATAFILE;

namespace kickmere {

constexpr double REPLAY_JUMP_MS = 1000.0;

struct Playback {
    using Clock = std::chrono::steady_clock;
    const Replay& replay; // holds at least one frame
    DATAFILE* data = nullptr;
    World world;
    std::vector<Controller> controllers;
    MatchOverlay overlay; // the clock and the result, drawn over the field
    size_t shown = 0;
    size_t applied = SIZE_MAX;
    bool paused = false;
    double elapsedMs = 0; // playback time since the first frame, pauses left out
    bool atEnd = false;
    Clock::time_point endSince;

    // Builds the world from the recording's terms, as a client builds its own.
    explicit Playback(const Replay& recording);

    uint32_t msOf(size_t frame) const { return replay.frames[frame].ms - replay.frames[0].ms; }
    // Allegro's number of a key pressed.
    void press(int allegroKey);
    // Real time has passed: the last frame recorded by then shows.
    void advance(double realMs);
    // The shown frame's snapshot into the world, once.
    void applyShown();
    // What is said over the field: paused, the result or the damage at the end.
    std::vector<std::string> banner() const;
    // The end has shown long enough, unless paused.
    bool finished() const;

private:
    void stepTo(size_t frame);
    // The first frame at or after ms, or the last one before it.
    size_t frameAt(double ms, bool forward) const;
};

} // namespace kickmere
