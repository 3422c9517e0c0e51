#include "sound/Sound.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include <allegro.h>

namespace kickmere {

namespace {
SoundBoard board;

constexpr int32_t SOUND_VOLUME = 200;
constexpr int32_t NORMAL_PITCH = 1000;

// The sound library writes its own complaints to standard error while it
// looks for a device; a machine without one should read a single line.
int detectQuietly() {
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved >= 0 && nowhere >= 0) dup2(nowhere, STDERR_FILENO);
    const int result = install_sound(DIGI_AUTODETECT, MIDI_NONE, nullptr);
    if (saved >= 0 && nowhere >= 0) dup2(saved, STDERR_FILENO);
    if (nowhere >= 0) close(nowhere);
    if (saved >= 0) close(saved);
    return result;
}
} // namespace

SoundBoard& soundBoard() { return board; }

bool startSound(bool muted) {
    board.muted = muted;
    if (muted) return false;
    // Detection ends with Allegro's silent driver, which "succeeds": only a
    // real card counts as a device.
    board.deviceFound = detectQuietly() == 0 && digi_card != DIGI_NONE;
    if (!board.deviceFound) std::fputs("kickmere: no sound device found; playing without sound\n", stderr);
    return board.deviceFound;
}

void useSoundSamples(DATAFILE* data) {
    board.samples.fill(nullptr);
    if (!data) return;
    for (int32_t e = 0; e < SOUND_EFFECT_COUNT; ++e) {
        const DATAFILE* object = find_datafile_object(data, soundObjectName(static_cast<SoundEffect>(e)));
        if (object && object->type == DAT_SAMPLE) board.samples[e] = static_cast<SAMPLE*>(object->dat);
    }
}

void playSound(SoundEffect effect, int32_t pan) {
    if (effect < 0 || effect >= SOUND_EFFECT_COUNT) return;
    if (board.recording) {
        board.recording->push_back(effect);
        return;
    }
    if (board.muted || !board.deviceFound || !board.samples[effect]) return;
    play_sample(board.samples[effect], SOUND_VOLUME, pan, NORMAL_PITCH, 0);
}

} // namespace kickmere
