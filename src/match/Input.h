// The match's look at Allegro's keyboard and mouse: one FrameInput per frame,
// and the mouse sampling hook that turns sideways motion into turn flags.
#pragma once

#include <atomic>
#include <cstdint>

#include "players/FrameInput.h"

namespace kickmere {

// Written by mouseSampleHook on Allegro's timer thread, read when a frame's
// input is sampled.
extern std::atomic<unsigned char> mouseTurnRight;
extern std::atomic<unsigned char> mouseTurnLeft;
// The cursor's x at the previous sample; -1 until the first one.
extern std::atomic<int32_t> lastMouseX;

// Allegro's number for a key of the game's, or 0 for NoKey.
int allegroKeyOf(GameKey gameKey);

// Every key the game reads, the mouse buttons and the two turn flags, as they
// are now; once a gamepad was started, its stick and buttons too.
FrameInput sampleFrameInput();

// The gamepad's stick and buttons: Allegro's first joystick, unless a test
// stands in for it.
extern bool (*readGamepad)(GamepadInput* pad);
// Starts Allegro's joystick and the gamepad's part of each frame's input;
// false when Allegro finds none (the human then stands still).
bool startGamepad();
void stopGamepad();
// Before Allegro starts, whether the machine has a joystick device for it
// to find; a test may stand in for it.
extern bool (*gamepadPresent)();

// Timer callback (90 ms): turns sideways mouse motion into the two turn flags
// and parks the cursor again, so that the next sample measures from there.
void mouseSampleHook();

// A new screen puts the cursor somewhere new. While it is made the sampler
// leaves the mouse alone (holding waits for a sample under way); after it,
// the first MOUSE_SETTLE_SAMPLES samples only park the cursor and take no
// motion, so that its jump to the new window does not turn the player.
constexpr int32_t MOUSE_SETTLE_SAMPLES = 2;
void holdMouseSampling();
void resumeMouseSampling();

} // namespace kickmere
