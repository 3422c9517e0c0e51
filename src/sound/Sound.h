// Plays the match's sounds through Allegro's digital sound, or records them
// for a test instead.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sound/Samples.h"

struct DATAFILE;
struct SAMPLE;

namespace kickmere {

struct SoundBoard {
    bool deviceFound = false; // a digital driver was detected at start
    bool muted = false;
    std::array<SAMPLE*, SOUND_EFFECT_COUNT> samples{};
    // When set, every sound asked for is appended here and nothing is played:
    // the seam through which tests hear the match.
    std::vector<SoundEffect>* recording = nullptr;
};

// The process-wide board.
SoundBoard& soundBoard();

// Detects a digital sound driver (Allegro's timer must be running). Without
// one, or when muted, the game plays silent; a missing device is said once
// on standard error. Returns whether sound will be heard.
bool startSound(bool muted);

// Takes the samples the data file holds by name; effects it lacks stay silent.
void useSoundSamples(DATAFILE* data);

// Plays one effect at the given pan (0 left, 128 centre, 255 right).
void playSound(SoundEffect effect, int32_t pan = 128);

} // namespace kickmere
