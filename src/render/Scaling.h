// The match window at a whole multiple of the picture: which multiple fits
// the desktop, and the nearest-pixel enlargement of the picture onto it.
#pragma once

#include <cstdint>
#include <vector>

struct BITMAP;

namespace kickmere {

constexpr int32_t PICTURE_WIDTH = 640;
constexpr int32_t PICTURE_HEIGHT = 400;
// Room left around the window for its frame, a title bar and a desktop's
// panels, so that the window a multiple opens is wholly on the desktop.
constexpr int32_t WINDOW_FRAME_ROOM_X = 40;
constexpr int32_t WINDOW_FRAME_ROOM_Y = 100;

// The largest multiple (1 to most) of the picture whose window fits a
// desktop of the given size, leaving room for the window's frame.
int32_t windowScaleFor(int32_t desktopWidth, int32_t desktopHeight, int32_t most);

// The bytes each pixel of the bitmap takes in its rows.
int32_t bytesPerPixel(BITMAP* bitmap);

// A rectangle of a picture, in its pixels.
struct PictureRect {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

// Copies from enlarged by whole-number factor into to's top-left corner:
// every pixel becomes factor x factor pixels of the same value, so nothing
// is blurred. Both are bitmaps of one colour depth whose rows are plain
// memory; what does not fit in to is left out. row is scratch space kept
// between calls.
void copyScaled(BITMAP* from, BITMAP* to, int32_t factor, std::vector<uint8_t>& row);

// The same for one rectangle of from, which lands at factor times its place.
void copyScaledRect(BITMAP* from, BITMAP* to, int32_t factor, const PictureRect& part, std::vector<uint8_t>& row);

// Where from differs from shown, as bands of rows each narrowed to the
// columns that differ in it, appended to changed; shown takes from's pixels
// there, so that it is from again. Both are memory bitmaps of one size and
// depth.
void takeChangedBands(BITMAP* from, BITMAP* shown, std::vector<PictureRect>& changed);

// The same, looking only inside the rectangles of touched: from is known to
// be what shown holds everywhere else.
void takeChangedBandsWithin(BITMAP* from, BITMAP* shown, const std::vector<PictureRect>& touched,
                            std::vector<PictureRect>& changed);

} // namespace kickmere
