// What the match shows over its picture beyond the field, the discs and the
// texts: markers on this machine's own discs and a banner after a goal (both
// asked for in the MatchOverlay a frame is drawn with, render/Renderer.h), and the line that
// says the game is paused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "world/World.h"

namespace kickmere {

struct MatchOverlay;

// The devices a human plays with, each marked in a colour of its own.
enum MarkerDevice : int32_t { CursorKeysMarker, LetterKeysMarker, MouseMarker, GamepadMarker, MARKER_DEVICE_COUNT };

// The text of the pause line.
constexpr const char* PAUSE_LINE = "Paused - press Space to play on";

// The line a joining machine shows while it waits for the host's answer,
// with the seconds before it gives up.
std::string joinWaitLine(int64_t secondsLeft);

// A side's name as players call it, from its shirts' colour ("Red", ...).
const char* sideName(int32_t side);

// The markers' pictures at the back buffer's depth, made once per display,
// and (with the banner's kept picture) discarded with the display.
void prepareMarkerPictures(int depth);
void discardOverlayPictures();

// Draws the markers and the goal banner into the back buffer, after the discs.
void drawOverlay(const World& world, const MatchOverlay& overlay);

// Draws the pause line over the field on the screen, at once. The match
// draws it once before it waits for Space.
void showPauseLine();

// Clears the window and shows one line in its middle, at once: before the
// match's first frame, while there is no field to draw over.
void showWaitLine(const std::string& text);

} // namespace kickmere
