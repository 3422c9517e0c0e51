// The game's own sounds, synthesised in plain C++ as 16-bit mono samples. The
// data-file maker writes them into kickmere.dat, as it does the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kickmere {

// What the match makes heard. The order is the order of the objects in the
// data file: their names sort alphabetically as listed here.
enum SoundEffect : int32_t { GoalSound, KickSound, HardKickSound, WallSound, SOUND_EFFECT_COUNT };

constexpr int32_t SAMPLE_RATE = 22050;

// One sound: signed 16-bit values at SAMPLE_RATE.
struct PcmSound {
    std::string name; // the data file object's name
    int32_t frequency = SAMPLE_RATE;
    std::vector<int16_t> values;
};

// The name a sound has in the data file, e.g. "SOUND_KICK".
const char* soundObjectName(SoundEffect effect);

// The sound of one effect, the same on every call.
PcmSound synthesiseSound(SoundEffect effect);

// Every effect's sound, in data-file order.
std::vector<PcmSound> gameSounds();

} // namespace kickmere
