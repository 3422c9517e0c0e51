// The game's own pictures of a ball and a footballer, drawn in plain C++ as RGB
// pixels. The data-file maker writes them into kickmere.dat, and the renderer
// draws them itself when that file is missing or lacks them, so both always
// show the same artwork.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kickmere {

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(Rgb a, Rgb b) { return !(a == b); }

// A picture of width x height pixels, stored row by row from the top.
struct RgbPicture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb> pixels;

    RgbPicture() = default;
    RgbPicture(int32_t width, int32_t height, Rgb fill);
    Rgb at(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    void set(int32_t x, int32_t y, Rgb colour) { pixels[static_cast<std::size_t>(y) * width + x] = colour; }
};

constexpr int32_t BALL_ARTWORK_SIZE = 10;
constexpr int32_t PLAYER_ARTWORK_SIZE = 30;
constexpr int32_t PLAYER_POSE_COUNT = 3;

// The background the renderer keys out of each picture: the ball's corner pixel
// and the players' plain green.
constexpr Rgb BALL_BACKGROUND{0, 140, 0};
constexpr Rgb PLAYER_BACKGROUND{0, 160, 0};

// The ball, 10 x 10, on BALL_BACKGROUND: a white ball with black patches.
RgbPicture drawBallArtwork();

// A footballer seen from above facing the top of the picture, 30 x 30, on
// PLAYER_BACKGROUND. Shirt and shoulders are blue, the colour the renderer
// turns into each side's colour. The figure stands on the point 3 pixels left
// of and 1 pixel above the centre, where the renderer puts the player's
// position. pose 0 is at rest, 1 and 2 are the two running strides (left foot
// forward, then right foot forward).
RgbPicture drawPlayerArtwork(int32_t pose);

// The game's icon, size x size pixels, each 0xAARRGGBB, row by row from the
// top: a ball on a striped pitch in a rounded square, with a red and a blue
// disc beside it. Smooth edges at any size from 16 pixels up.
std::vector<uint32_t> drawIconArtwork(int32_t size);

// The same icon as a scalable SVG document, for the icon theme's scalable
// folder: the same shapes and colours, drawn by the desktop at any size.
std::string drawIconSvg();

} // namespace kickmere
