// The picture work the renderer does once, before its first frame, kept free of
// Allegro so that each rule can be checked on plain pixels: the grass texture,
// the ball's colour key, the players' background key and team colours, and the
// small formulas that place and pose the pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "render/Artwork.h"
#include "world/Field.h"

namespace kickmere {

// A picture with a transparency flag per pixel (Allegro's mask colour).
struct KeyedPicture {
    RgbPicture picture;
    std::vector<uint8_t> transparent;

    KeyedPicture() = default;
    explicit KeyedPicture(RgbPicture picture);
    bool isTransparent(int32_t x, int32_t y) const {
        return transparent[static_cast<std::size_t>(y) * picture.width + x] != 0;
    }
    void makeTransparent(int32_t x, int32_t y) {
        transparent[static_cast<std::size_t>(y) * picture.width + x] = 1;
    }
};

constexpr int32_t SIDE_COUNT = 4;
constexpr int32_t PLAYER_PICTURE_COUNT = SIDE_COUNT * PLAYER_POSE_COUNT;
constexpr int32_t ROTATION_STEPS = 256; // a full turn
constexpr int32_t FIELD_MARGIN = 50;    // back-buffer border around the field
constexpr int32_t SCREEN_MARGIN = 20;
// Grass: the random spread of red and green per pixel.
constexpr int32_t GRASS_RED_SPREAD = 16;
constexpr int32_t GRASS_GREEN_SPREAD = 40;
constexpr int32_t BALL_KEY_TOLERANCE = 20;

// Screen pixels per field unit: as large as fits on the screen with a margin,
// never enlarged beyond 1.
double displayScaleFor(int32_t screenWidth, int32_t screenHeight, const Field& field);

// n rounded up to a multiple of 8.
int32_t roundUpToEight(int32_t n);

// The grass texture: 8 x 8 tiles, light and dark stripes across the length of
// the rectangular field, a checkerboard on the round one. Every pixel takes
// two numbers from std::rand, tile by tile, and column by column in a tile.
RgbPicture makeGrass(int32_t width, int32_t height, bool rectangular);

// Replaces every inner pixel by the mean of its 3 x 3 block, in place, from
// the top left: each pixel sees the new values of its upper and left
// neighbours.
void soften(RgbPicture& picture);

// Every pixel within BALL_KEY_TOLERANCE (sum of channel differences) of the
// top-left pixel becomes transparent.
void keyOutBallBackground(KeyedPicture& ball);

// The player artwork's rules: strong green becomes transparent; what is left
// and mostly blue is team-coloured.
bool isPlayerBackground(Rgb pixel);
bool isTeamColoured(Rgb pixel);
Rgb teamColour(Rgb pixel, int32_t side);
void keyOutPlayerBackground(KeyedPicture& player);
KeyedPicture recolouredForSide(const KeyedPicture& player, int32_t side);

// The picture inside a transparent frame of the given width on every side.
KeyedPicture framed(const KeyedPicture& picture, int32_t border);
// The picture scaled to size x size, each target pixel taking the source pixel
// under its centre. (Allegro's stretch_blit samples from the pixels' corners,
// which at 32 to 30 drops the right and bottom rows of the frame.)
KeyedPicture stretched(const KeyedPicture& picture, int32_t size);

// The player's rotation in steps of 1/256 turn: its facing plus a quarter
// turn, because the field is shown turned so that heading 0 points right.
double rotationSteps(double facing);
// The table index for a rotation, kept within 0..ROTATION_STEPS.
int32_t rotationIndex(double steps);
// Allegro's fixed-point angle for a rotation, rounded half away from zero.
int32_t rotationAngle(double steps);

// The square that a w x h picture, its corner at (x, y), may cover when it is
// turned about its centre by any angle: the circle through its corners, with
// pixels to spare for rounding.
struct TurnedExtent {
    int32_t x, y, size;
};
TurnedExtent turnedExtent(int32_t x, int32_t y, int32_t w, int32_t h);

// The picture for a running player cycles rest, stride, rest, other stride:
// 0 at rest, else 1, 0, 2, 0 for each fifth of thrust time.
int32_t poseFor(double thrustTime);

// A colour channel kept within 0..255.
int32_t clampChannel(int32_t value);

} // namespace kickmere
