#include "sound/Samples.h"

#include <algorithm>
#include <cmath>

namespace kickmere {

namespace {

constexpr double PI = 3.141592653589793;
constexpr double FULL_SCALE = 32767.0;

// A small fixed noise source, so that the file is the same on every build
// and the game's own random numbers are left alone.
struct Noise {
    uint32_t state = 0x2545F491u;
    double next() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1u << 23) - 1.0; // -1 to 1
    }
};

int32_t samplesFor(double seconds) { return static_cast<int32_t>(seconds * SAMPLE_RATE); }

// A short fade at both ends so that no sound starts or stops with a click.
double edgeFade(int32_t i, int32_t count) {
    const int32_t fade = std::max(1, samplesFor(0.003));
    return std::min({1.0, double(i) / fade, double(count - 1 - i) / fade});
}

int16_t toValue(double amplitude) {
    return static_cast<int16_t>(std::lround(std::clamp(amplitude, -1.0, 1.0) * FULL_SCALE));
}

// A falling tone with a burst of noise at its start: a foot meeting a ball.
// The harder the kick, the lower, longer and noisier it is.
std::vector<int16_t> thump(double seconds, double fromHz, double toHz, double noiseShare, double loudness) {
    const int32_t count = samplesFor(seconds);
    std::vector<int16_t> values(static_cast<std::size_t>(count));
    Noise noise;
    double phase = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const double along = double(i) / count;
        const double hz = fromHz * std::pow(toHz / fromHz, along);
        phase += 2 * PI * hz / SAMPLE_RATE;
        const double body = std::sin(phase) * std::exp(-t / (seconds * 0.35));
        const double click = noise.next() * std::exp(-t / 0.006) * noiseShare;
        values[i] = toValue(loudness * (body + click) * edgeFade(i, count));
    }
    return values;
}

// Two bright partials that die away at once: a ball off a board.
std::vector<int16_t> knock() {
    const double seconds = 0.07;
    const int32_t count = samplesFor(seconds);
    std::vector<int16_t> values(static_cast<std::size_t>(count));
    Noise noise;
    for (int32_t i = 0; i < count; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const double tone = 0.6 * std::sin(2 * PI * 620 * t) + 0.3 * std::sin(2 * PI * 1370 * t);
        const double grit = 0.25 * noise.next() * std::exp(-t / 0.004);
        values[i] = toValue(0.7 * (tone * std::exp(-t / 0.015) + grit) * edgeFade(i, count));
    }
    return values;
}

// A rising major arpeggio held on its last note, on a reedy tone with a
// crowd's hiss underneath: the goal.
std::vector<int16_t> fanfare() {
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    const double noteSeconds = 0.11;
    const double seconds = 0.95;
    const int32_t count = samplesFor(seconds);
    std::vector<int16_t> values(static_cast<std::size_t>(count));
    Noise noise;
    double crowd = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double t = double(i) / SAMPLE_RATE;
        const int32_t n = std::min<int32_t>(3, static_cast<int32_t>(t / noteSeconds));
        const double sinceNote = t - n * noteSeconds;
        const double hz = notes[n];
        const double reed = std::sin(2 * PI * hz * t) + 0.35 * std::sin(4 * PI * hz * t) +
                            0.15 * std::sin(6 * PI * hz * t);
        const double decay = n < 3 ? std::exp(-sinceNote / 0.08) : std::exp(-sinceNote / 0.35);
        crowd = 0.97 * crowd + 0.03 * noise.next(); // low-passed noise
        const double swell = std::sin(PI * t / seconds);
        values[i] = toValue((0.38 * reed * decay + 2.2 * crowd * swell) * edgeFade(i, count));
    }
    return values;
}

} // namespace

const char* soundObjectName(SoundEffect effect) {
    switch (effect) {
    case GoalSound: return "SOUND_GOAL";
    case KickSound: return "SOUND_KICK";
    case HardKickSound: return "SOUND_KICK_HARD";
    case WallSound: return "SOUND_WALL";
    default: return "";
    }
}

PcmSound synthesiseSound(SoundEffect effect) {
    PcmSound sound;
    sound.name = soundObjectName(effect);
    switch (effect) {
    case GoalSound: sound.values = fanfare(); break;
    case KickSound: sound.values = thump(0.09, 190, 70, 0.5, 0.75); break;
    case HardKickSound: sound.values = thump(0.16, 150, 45, 0.9, 0.95); break;
    case WallSound: sound.values = knock(); break;
    default: break;
    }
    return sound;
}

std::vector<PcmSound> gameSounds() {
    std::vector<PcmSound> sounds;
    for (int32_t e = 0; e < SOUND_EFFECT_COUNT; ++e) sounds.push_back(synthesiseSound(static_cast<SoundEffect>(e)));
    return sounds;
}

} // namespace kickmere
