/*
 * Prepares the match's pictures in plain memory and does the sums for placing, turning and
 * animating them. Transparency is a flag per pixel beside the colours, so a keyed-out pixel keeps
 * its colour. Backgrounds therefore have to be keyed out before recolouredForSide, which leaves
 * flagged pixels alone, while framed and stretched carry the flags along. For turning,
 * rotationSteps converts a facing into fractional steps, which rotationIndex cuts to a table index
 * and rotationAngle turns into a fixed-point angle.
 */
#include "render/PicturePrep.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "world/Heading.h"

namespace kickmere {

// The parameter has been moved from by the time the flags are sized, hence this->picture. All
// pixels start opaque.
KeyedPicture::KeyedPicture(RgbPicture picture)
    : picture(std::move(picture)), transparent(this->picture.pixels.size(), 0) {}

// Only ever shrinks: a field that fits keeps 1.0. The field's length lies along the screen's
// width, and the tighter direction sets the scale for both.
double displayScaleFor(int32_t screenWidth, int32_t screenHeight, const Field& field) {
    double across = 1.0;
    double along = 1.0;
    if (screenHeight - SCREEN_MARGIN < field.width) across = (screenHeight - SCREEN_MARGIN) / field.width;
    if (screenWidth - SCREEN_MARGIN < field.length) along = (screenWidth - SCREEN_MARGIN) / field.length;
    return std::min(across, along);
}

// For n of 0 or more: 1 to 8 give 8, and 9 gives 16.
int32_t roundUpToEight(int32_t n) { return (n + 7) / 8 * 8; }

// Width and height should be multiples of eight. With a width of 803 the tiles are 100 wide and
// the last 3 columns keep the initial Rgb{}.
RgbPicture makeGrass(int32_t width, int32_t height, bool rectangular) {
    RgbPicture grass(width, height, Rgb{});
    int32_t tileWidth = width / 8;
    int32_t tileHeight = height / 8;
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t column = 0; column < 8; ++column) {
            // Rectangular grass has stripes one column wide; otherwise the tiles alternate as on a
            // chessboard.
            bool light = ((rectangular ? column : row + column) % 2) == 1;
            for (int32_t x = column * tileWidth; x < (column + 1) * tileWidth; ++x) {
                for (int32_t y = row * tileHeight; y < (row + 1) * tileHeight; ++y) {
                    int32_t p = std::rand() % GRASS_RED_SPREAD;
                    int32_t q = std::rand() % GRASS_GREEN_SPREAD;
                    // The noise pulls the two shades together: light green falls from 202 while
                    // dark green rises from 152.
                    Rgb colour = light ? Rgb{uint8_t(20 + p), uint8_t(202 - q), 5}
                                       : Rgb{uint8_t(41 - p), uint8_t(152 + q), 5};
                    grass.set(x, y, colour);
                }
            }
        }
    }
    return grass;
}

// Averages in place, so the neighbours above and to the left are already softened when they are
// read; working from a copy would give another picture. The outermost pixels stay as they are.
void soften(RgbPicture& picture) {
    for (int32_t y = 1; y + 1 < picture.height; ++y) {
        for (int32_t x = 1; x + 1 < picture.width; ++x) {
            int32_t r = 0, g = 0, b = 0;
            for (int32_t dy = -1; dy <= 1; ++dy) {
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    Rgb near = picture.at(x + dx, y + dy);
                    r += near.r;
                    g += near.g;
                    b += near.b;
                }
            }
            picture.set(x, y, Rgb{uint8_t(r / 9), uint8_t(g / 9), uint8_t(b / 9)});
        }
    }
}

// The top left pixel is taken as the background, so the ball must not reach that corner. The
// tolerance applies to the sum of the three channel differences.
void keyOutBallBackground(KeyedPicture& ball) {
    Rgb key = ball.picture.at(0, 0);
    for (int32_t y = 0; y < ball.picture.height; ++y) {
        for (int32_t x = 0; x < ball.picture.width; ++x) {
            Rgb c = ball.picture.at(x, y);
            int32_t difference = std::abs(c.r - key.r) + std::abs(c.g - key.g) + std::abs(c.b - key.b);
            if (difference < BALL_KEY_TOLERANCE) ball.makeTransparent(x, y);
        }
    }
}

// With red and blue at 40 each, green must exceed 120. The floor of 64 keeps dark greenish pixels
// in the picture.
bool isPlayerBackground(Rgb c) { return c.g > (c.r + c.b) * 3 / 2 && c.g > 64; }

// The shirt blue {60, 90, 235} passes, as 235 > 128; a grey of 100 fails against 171.
bool isTeamColoured(Rgb c) { return c.b > (c.r + c.g) * 6 / 7; }

// The blue channel holds the shirt's shading and is moved to the side's own channels: {60, 90,
// 235} becomes {235, 90, 0} for side 0 and {60, 235, 235} for side 3.
Rgb teamColour(Rgb c, int32_t side) {
    switch (side) {
    case 0: return Rgb{c.b, c.g, 0};
    case 2: return Rgb{c.b, c.g, c.b};
    case 3: return Rgb{c.r, c.b, c.b};
    default: return c; // side 1 plays in the artwork's own blue
    }
}

void keyOutPlayerBackground(KeyedPicture& player) {
    for (int32_t y = 0; y < player.picture.height; ++y)
        for (int32_t x = 0; x < player.picture.width; ++x)
            if (isPlayerBackground(player.picture.at(x, y))) player.makeTransparent(x, y);
}

KeyedPicture recolouredForSide(const KeyedPicture& player, int32_t side) {
    KeyedPicture result = player;
    for (int32_t y = 0; y < player.picture.height; ++y) {
        for (int32_t x = 0; x < player.picture.width; ++x) {
            Rgb c = player.picture.at(x, y);
            if (!player.isTransparent(x, y) && isTeamColoured(c)) result.picture.set(x, y, teamColour(c, side));
        }
    }
    return result;
}

// A 32 by 32 picture with a border of 4 becomes 40 by 40, its pixel (0, 0) landing at (4, 4). The
// border is transparent.
KeyedPicture framed(const KeyedPicture& picture, int32_t border) {
    const RgbPicture& inner = picture.picture;
    KeyedPicture result(RgbPicture(inner.width + 2 * border, inner.height + 2 * border, Rgb{}));
    std::fill(result.transparent.begin(), result.transparent.end(), 1);
    for (int32_t y = 0; y < inner.height; ++y) {
        for (int32_t x = 0; x < inner.width; ++x) {
            result.picture.set(x + border, y + border, inner.at(x, y));
            result.transparent[static_cast<std::size_t>(y + border) * result.picture.width + x + border] =
                picture.isTransparent(x, y);
        }
    }
    return result;
}

// Takes the nearest source pixel at each target pixel's centre: from 4 rows to 2, rows 1 and 3 are
// used. The half keeps the position inside the source. The result is square whatever the source's
// shape.
KeyedPicture stretched(const KeyedPicture& picture, int32_t size) {
    const RgbPicture& source = picture.picture;
    KeyedPicture result(RgbPicture(size, size, Rgb{}));
    for (int32_t y = 0; y < size; ++y) {
        int32_t sy = static_cast<int32_t>((y + 0.5) * source.height / size);
        for (int32_t x = 0; x < size; ++x) {
            int32_t sx = static_cast<int32_t>((x + 0.5) * source.width / size);
            result.picture.set(x, y, source.at(sx, sy));
            if (picture.isTransparent(sx, sy)) result.makeTransparent(x, y);
        }
    }
    return result;
}

double rotationSteps(double facing) { return wrapHeading(facing + 90.0) * ROTATION_STEPS / 360.0; }

int32_t rotationIndex(double steps) {
    // A facing that is not a number must not index outside the pivot tables.
    if (!(steps >= 0.0)) return 0;
    // ROTATION_STEPS itself can be returned, so a table indexed with this needs ROTATION_STEPS + 1
    // entries.
    if (steps >= ROTATION_STEPS) return ROTATION_STEPS;
    return static_cast<int32_t>(steps);
}

int32_t rotationAngle(double steps) {
    if (!std::isfinite(steps)) return 0;
    // 16.16 fixed point: 1.5 steps give 98304.
    return static_cast<int32_t>(std::lround(steps * 65536.0));
}

// A square around the circle through the corners, so it holds the picture at any angle. For 32 by
// 32 at x = 100 the half diagonal 22.6 rounds up to 23, the reach is 25, the left edge 91 and the
// side 52.
TurnedExtent turnedExtent(int32_t x, int32_t y, int32_t w, int32_t h) {
    const int32_t reach = static_cast<int32_t>(std::ceil(std::hypot(w, h) / 2)) + 2;
    return {x + w / 2 - reach, y + h / 2 - reach, 2 * reach + 2};
}

// Each pose lasts 5 units of thrust time and the cycle 20: a time of 3 shows pose 1, 7 pose 0, 12
// pose 2. Zero, negative or not-a-number times show pose 0.
int32_t poseFor(double thrustTime) {
    static constexpr int32_t CYCLE[4] = {1, 0, 2, 0};
    if (!(thrustTime > 0.0)) return 0;
    return CYCLE[static_cast<int32_t>(std::fmod(std::floor(thrustTime / 5.0), 4.0))];
}

int32_t clampChannel(int32_t value) { return std::clamp(value, 0, 255); }

} // namespace kickmere
